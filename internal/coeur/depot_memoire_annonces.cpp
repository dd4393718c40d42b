/*
 * Creates, edits, cancels and lists announcements with their slots, over maps shared with the rest
 * of the area. Methods hold the state's mutex for their whole body, so a check and the write after
 * it form one step; the walk over an account's announcements hands the mutex to its helper
 * instead. Creation and editing test the zone and the text count before they change a record.
 * Expiry is not written back: a record past ExpireLe keeps its active status, and VisibleLe
 * filters it out on reading.
 */
#include "internal/coeur/depot_memoire.hpp"

#include <algorithm>

#include "internal/coeur/proximite.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/microseconde.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// Takes the start and duration from the input and ignores its ID, AnnonceID and Rang. Ranks follow
// the order received, so three slots get 0, 1 and 2, and the vector's order matches them.
std::vector<CreneauAnnonce> clonerCreneaux(const std::string& annonceID, const std::vector<CreneauAnnonce>& creneaux) {
  std::vector<CreneauAnnonce> copies;
  copies.reserve(creneaux.size());
  int rang = 0;
  for (const CreneauAnnonce& c : creneaux) {
    copies.push_back(CreneauAnnonce{.ID = NouvelUUID(),
                                    .AnnonceID = annonceID,
                                    .Debut = AuMicroseconde(c.Debut),
                                    .DureeMin = c.DureeMin,
                                    .Rang = rang++});
  }
  return copies;
}

// The strict comparison makes two equal times equivalent, as sorting requires; with >= the order
// would be invalid.
bool plusRecente(const Annonce& a, const Annonce& b) { return a.PublieeLe > b.PublieeLe; }

// Being stable, the sort leaves announcements published at the same instant in the map's
// identifier order, so the list does not vary between calls.
void PlusRecentesDAbord(std::vector<Annonce>& as) { std::stable_sort(as.begin(), as.end(), plusRecente); }

// TexteDe names several overloads, and a bare overloaded name cannot be deduced as a template
// argument; this gives the paging helpers one definite function.
std::int64_t texteDe(const Annonce& a) { return TexteDe(a); }

// The limit is inclusive: at the exact instant of ExpireLe the announcement still shows.
bool VisibleLe(const Annonce& a, Instant maintenant) { return a.Statut == "active" && a.ExpireLe >= maintenant; }

}  // namespace

std::expected<std::optional<Annonce>, Erreur> OrganisationMemoire::AnnonceParID(const Contexte&,
                                                                                const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Annonces.find(id);
  if (it == Etat.Annonces.end()) { return std::nullopt; }
  // Returned as a copy, which stays valid once the lock is released.
  return it->second;
}

std::expected<std::vector<Annonce>, Erreur> OrganisationMemoire::AnnoncesDuCompte(const Contexte&,
                                                                                  const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Annonce> as;
  for (const auto& [id, a] : Etat.Annonces) {
    if (a.OrganisateurID == compteID) { as.push_back(a); }
  }
  PlusRecentesDAbord(as);
  return as;
}

std::expected<DebutDeListe<Annonce>, Erreur> OrganisationMemoire::DebutAnnoncesDuCompte(const Contexte&,
                                                                                        const std::string& compteID,
                                                                                        const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  return DebutDeLaTable(
      Etat.Annonces, b, [&](const Annonce& a) { return a.OrganisateurID == compteID; }, plusRecente, texteDe);
}

std::expected<std::vector<Annonce>, Erreur> OrganisationMemoire::AnnoncesParIDs(const Contexte&,
                                                                                const std::vector<std::string>& ids,
                                                                                const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  return PageDeLaTable(Etat.Annonces, ids, b, texteDe);
}

std::expected<void, Erreur> OrganisationMemoire::ParcourirAnnoncesDuCompte(const Contexte&, const std::string& compteID,
                                                                           const Visiteur<Annonce>& chaque) {
  // The mutex is handed over unlocked. A lock_guard here would make the thread wait on itself as
  // soon as the helper took it.
  return ParcourirDansLOrdre(
      Etat.Mu, Etat.Annonces, [&](const Annonce& a) { return a.OrganisateurID == compteID; }, plusRecente, chaque);
}

std::expected<Annonce, Erreur> OrganisationMemoire::CreerAnnonce(const Contexte&, const Annonce& a,
                                                                 const std::vector<CreneauAnnonce>& creneaux,
                                                                 Instant maintenant) {
  std::lock_guard verrou(Etat.Mu);
  // As the zone's foreign key would.
  if (!Etat.Zones.contains(a.ZoneID)) { return std::unexpected(Erreur("annonce dans une zone absente")); }
  // Counted under the same lock as the insertion below, so two simultaneous creations cannot both
  // take the last free place. Cancelled and expired announcements do not count.
  const auto actives = std::count_if(Etat.Annonces.begin(), Etat.Annonces.end(), [&](const auto& e) {
    return e.second.OrganisateurID == a.OrganisateurID && VisibleLe(e.second, maintenant);
  });
  // Reaching the ceiling is enough to refuse: with one fewer active, this creation passes and
  // fills it.
  if (actives >= plafondAnnoncesActives) { return std::unexpected(Erreur(ErrPlafondAnnonces)); }
  Annonce cree = a;
  // From here the caller's identifier, status and dates are overwritten, whatever the record held.
  cree.ID = NouvelUUID();
  cree.Statut = "active";
  cree.PublieeLe = AuMicroseconde(Etat.Horloge ? Etat.Horloge() : std::chrono::system_clock::now());
  // Derived from the publication time already brought to the microsecond, so the two dates lie
  // exactly DureeVieAnnonce apart.
  cree.ExpireLe = cree.PublieeLe + DureeVieAnnonce;
  cree.AnnuleeLe.reset();
  // Needs the new identifier, and comes before the count is adjusted so that an exception while
  // copying leaves the count unchanged.
  auto copies = clonerCreneaux(cree.ID, creneaux);
  // The last step that can refuse; the maps are still untouched here.
  if (auto ok = Etat.Textes.Ajuster(cree.OrganisateurID, TexteDe(cree)); !ok) { return std::unexpected(ok.error()); }
  Etat.Annonces[cree.ID] = cree;
  Etat.CreneauxAnnonce[cree.ID] = std::move(copies);
  return cree;
}

std::expected<std::vector<AnnonceSituee>, Erreur> OrganisationMemoire::AnnoncesVisibles(
    const Contexte&, Instant maintenant, const std::optional<Coordonnee>& depart) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<AnnonceSituee> as;
  for (const auto& [id, a] : Etat.Annonces) {
    if (!a.EspaceID.empty() || !VisibleLe(a, maintenant)) { continue; }
    std::optional<Coordonnee> centre;
    // A zone that is not found leaves the centre empty; the announcement stays in the list, with
    // an empty centre passed to DistanceOuNil.
    if (auto z = Etat.Zones.find(a.ZoneID); z != Etat.Zones.end()) { centre = z->second.Centroide; }
    as.push_back(AnnonceSituee{.A = a, .DistanceM = DistanceOuNil(depart, centre)});
  }
  std::stable_sort(as.begin(), as.end(), [](const AnnonceSituee& x, const AnnonceSituee& y) {
    // AvantPar receives both distances and, as the tie-break, whether x was published later than
    // y.
    return AvantPar(x.DistanceM, y.DistanceM, x.A.PublieeLe > y.A.PublieeLe);
  });
  return as;
}

std::expected<std::int64_t, Erreur> OrganisationMemoire::CompterAnnoncesActives(const Contexte&,
                                                                                const std::string& compteID,
                                                                                Instant maintenant) {
  std::lock_guard verrou(Etat.Mu);
  return std::count_if(Etat.Annonces.begin(), Etat.Annonces.end(), [&](const auto& e) {
    return e.second.OrganisateurID == compteID && VisibleLe(e.second, maintenant);
  });
}

std::expected<std::vector<CreneauAnnonce>, Erreur> OrganisationMemoire::CreneauxDeLAnnonce(const Contexte&,
                                                                                          const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.CreneauxAnnonce.find(id);
  if (it == Etat.CreneauxAnnonce.end()) { return std::vector<CreneauAnnonce>{}; }
  return it->second;
}

std::expected<std::map<std::string, std::vector<CreneauAnnonce>>, Erreur> OrganisationMemoire::CreneauxDesAnnonces(
    const Contexte&, const std::vector<std::string>& ids) {
  std::lock_guard verrou(Etat.Mu);
  std::map<std::string, std::vector<CreneauAnnonce>> parAnnonce;
  for (const std::string& id : ids) {
    auto it = Etat.CreneauxAnnonce.find(id);
    // Skips slotless announcements, and a repeated identifier merely writes the same entry again.
    if (it != Etat.CreneauxAnnonce.end() && !it->second.empty()) { parAnnonce[id] = it->second; }
  }
  return parAnnonce;
}

std::expected<void, Erreur> OrganisationMemoire::MajAnnonce(const Contexte&, const Annonce& a) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Annonces.find(a.ID);
  // Editing an absent announcement counts as done, unlike RemplacerCreneauxAnnonce, which reports
  // an error.
  if (it == Etat.Annonces.end()) { return {}; }
  if (!Etat.Zones.contains(a.ZoneID)) { return std::unexpected(Erreur("annonce dans une zone absente")); }
  Annonce& x = it->second;
  // The difference may be negative: going from 8 counted bytes to 3 gives -5 and returns 5 to the
  // account. It is charged to the stored organiser, not to the one in the given record.
  const std::int64_t delta = OctetsDeTexte({a.NiveauVise}) - OctetsDeTexte({x.NiveauVise});
  if (auto ok = Etat.Textes.Ajuster(x.OrganisateurID, delta); !ok) { return ok; }
  x.NiveauVise = a.NiveauVise;
  x.Ambiance = a.Ambiance;
  x.PlacesLeader = a.PlacesLeader;
  x.PlacesFollower = a.PlacesFollower;
  x.PlacesIndifferent = a.PlacesIndifferent;
  x.ZoneID = a.ZoneID;
  x.ZoneQuartier = a.ZoneQuartier;
  return {};
}

std::expected<void, Erreur> OrganisationMemoire::RemplacerCreneauxAnnonce(const Contexte&, const std::string& id,
                                                                         const std::vector<CreneauAnnonce>& creneaux) {
  std::lock_guard verrou(Etat.Mu);
  if (!Etat.Annonces.contains(id)) { return std::unexpected(Erreur("créneaux d'une annonce absente")); }
  // Absence was ruled out above, since operator[] would otherwise create slots for an announcement
  // that does not exist.
  Etat.CreneauxAnnonce[id] = clonerCreneaux(id, creneaux);
  return {};
}

std::expected<void, Erreur> OrganisationMemoire::AnnulerAnnonce(const Contexte&, const std::string& id, Instant le) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Annonces.find(id);
  // The status test keeps the first cancellation time when the call is repeated.
  if (it != Etat.Annonces.end() && it->second.Statut == "active") {
    it->second.Statut = "annulee";
    it->second.AnnuleeLe = AuMicroseconde(le);
  }
  // Its waiting applications close with it, their answer time untouched.
  for (auto& [cid, c] : Etat.Candidatures) {
    // Runs even when the announcement was already cancelled, so a repeated call also closes
    // applications still waiting. Those already answered keep their status.
    if (c.AnnonceID == id && c.Statut == "envoyee") { c.Statut = "expiree"; }
  }
  return {};
}

std::expected<std::vector<Annonce>, Erreur> OrganisationMemoire::AnnoncesDeLEspace(const Contexte&,
                                                                                   const std::string& espaceID,
                                                                                   Instant maintenant) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Annonce> as;
  for (const auto& [id, a] : Etat.Annonces) {
    if (a.EspaceID == espaceID && VisibleLe(a, maintenant)) { as.push_back(a); }
  }
  PlusRecentesDAbord(as);
  return as;
}

std::expected<DebutDeListe<Annonce>, Erreur> OrganisationMemoire::DebutAnnoncesDeLEspace(const Contexte&,
                                                                                         const std::string& espaceID,
                                                                                         Instant maintenant,
                                                                                         const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  // Same test as AnnoncesDeLEspace; a change to one belongs in the other, or the first page and
  // the full list would disagree.
  return DebutDeLaTable(
      Etat.Annonces, b, [&](const Annonce& a) { return a.EspaceID == espaceID && VisibleLe(a, maintenant); },
      plusRecente, texteDe);
}

}  // namespace coeur
