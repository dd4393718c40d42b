/*
 * Stores applications to announcements in the shared in-memory state Etat, one row per pair of
 * announcement and candidate. CreerCandidature opens or reopens a row and RepondreCandidature
 * closes it; the other methods read by identifier, by pair, as a full sorted list, by page or
 * through a visitor. Etat.Mu guards the table: each method holds it for its whole body, save
 * ParcourirCandidaturesEmises, which hands it to ParcourirDansLOrdre. The size of the text is
 * charged to the candidate in Etat.Textes before a row is written.
 */
#include <algorithm>

#include "internal/coeur/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// Taken by value so that a caller can move its list in without a copy; avant must be a strict
// ordering, as std::ranges::sort requires.
template <class Avant>
std::vector<Candidature> triees(std::vector<Candidature> cs, Avant avant) {
  std::ranges::sort(cs, avant);
  return cs;
}

// Oldest first. The identifier settles equal times, so the order is total and a sort that is not
// stable still gives the same list each time.
bool premiereEnvoyee(const Candidature& a, const Candidature& b) {
  return a.EnvoyeeLe != b.EnvoyeeLe ? a.EnvoyeeLe < b.EnvoyeeLe : a.ID < b.ID;
}
// Newest first, yet equal times still go by ascending identifier, so this is not the exact reverse
// of premiereEnvoyee: a sent at 10, b and c sent at 20 come out as b, c, a.
bool derniereEnvoyee(const Candidature& a, const Candidature& b) {
  return a.EnvoyeeLe != b.EnvoyeeLe ? a.EnvoyeeLe > b.EnvoyeeLe : a.ID < b.ID;
}
// TexteDe serves several types; this fixes the one for applications so that it can be passed as a
// plain function.
std::int64_t texteDe(const Candidature& c) { return TexteDe(c); }

}  // namespace

// Applying again to the same announcement overwrites the existing row and keeps its identifier, so
// references to it stay good. The caller's ID, status and dates are ignored.
std::expected<Candidature, Erreur> OrganisationMemoire::CreerCandidature(const Contexte&, const Candidature& c,
                                                                         Instant maintenant) {
  std::lock_guard verrou(Etat.Mu);
  // The table is keyed by identifier, not by pair, hence the scan; making it under the same lock
  // as the insertion is what keeps the pair unique.
  auto it = std::ranges::find_if(Etat.Candidatures, [&](const auto& e) {
    return e.second.AnnonceID == c.AnnonceID && e.second.CandidatID == c.CandidatID;
  });
  // Only the difference is charged: replacing a text of 120 with one of 150 adjusts by 30, with
  // one of 100 by -20, and a first application counts in full.
  const std::int64_t avant = it == Etat.Candidatures.end() ? 0 : TexteDe(it->second);
  // Must come before any write: a refusal then leaves the table as it was, with neither a new row
  // nor a half-changed one.
  if (auto ok = Etat.Textes.Ajuster(c.CandidatID, TexteDe(c) - avant); !ok) { return std::unexpected(ok.error()); }
  Candidature* cible = nullptr;
  if (it != Etat.Candidatures.end()) {
    cible = &it->second;
  } else {
    const std::string id = NouvelUUID();
    cible = &Etat.Candidatures[id];
    cible->ID = id;
    cible->AnnonceID = c.AnnonceID;
    cible->CandidatID = c.CandidatID;
  }
  cible->Message = c.Message;
  cible->RolePropose = c.RolePropose;
  cible->Statut = "envoyee";
  // Whatever was answered to the earlier application is wiped, so the reopened row carries no
  // stale reply.
  cible->FormuleReponse.clear();
  cible->RepondueLe.reset();
  cible->EnvoyeeLe = AuMicroseconde(maintenant);
  // Counted from the stored time rather than from maintenant, so the gap between the two fields is
  // exactly DureeSLACandidature.
  cible->EcheanceSLA = cible->EnvoyeeLe + DureeSLACandidature;
  return *cible;
}

std::expected<std::optional<Candidature>, Erreur> OrganisationMemoire::CandidatureParID(const Contexte&,
                                                                                         const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Candidatures.find(id);
  // An unknown identifier is a success holding an empty optional, not an error.
  if (it == Etat.Candidatures.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::optional<Candidature>, Erreur> OrganisationMemoire::CandidatureDe(const Contexte&,
                                                                                      const std::string& annonceID,
                                                                                      const std::string& candidatID) {
  std::lock_guard verrou(Etat.Mu);
  for (const auto& [id, c] : Etat.Candidatures) {
    // The first match is enough, since CreerCandidature never inserts a second row for a pair.
    if (c.AnnonceID == annonceID && c.CandidatID == candidatID) { return c; }
  }
  return std::nullopt;
}

std::expected<std::vector<Candidature>, Erreur> OrganisationMemoire::CandidaturesDeLAnnonce(
    const Contexte&, const std::string& annonceID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Candidature> cs;
  for (const auto& [id, c] : Etat.Candidatures) {
    if (c.AnnonceID == annonceID) { cs.push_back(c); }
  }
  return triees(std::move(cs), premiereEnvoyee);
}

std::expected<std::vector<Candidature>, Erreur> OrganisationMemoire::CandidaturesEmises(
    const Contexte&, const std::string& candidatID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Candidature> cs;
  for (const auto& [id, c] : Etat.Candidatures) {
    if (c.CandidatID == candidatID) { cs.push_back(c); }
  }
  return triees(std::move(cs), derniereEnvoyee);
}

std::expected<DebutDeListe<Candidature>, Erreur> OrganisationMemoire::DebutCandidaturesDeLAnnonce(
    const Contexte&, const std::string& annonceID, const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  // Same filter and same order as CandidaturesDeLAnnonce, so that the page and the full list
  // agree; keep the two in step.
  return DebutDeLaTable(
      Etat.Candidatures, b, [&](const Candidature& c) { return c.AnnonceID == annonceID; }, premiereEnvoyee, texteDe);
}

std::expected<DebutDeListe<Candidature>, Erreur> OrganisationMemoire::DebutCandidaturesEmises(
    const Contexte&, const std::string& candidatID, const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  // Uses the filter and order of CandidaturesEmises, with its newest first.
  return DebutDeLaTable(
      Etat.Candidatures, b, [&](const Candidature& c) { return c.CandidatID == candidatID; }, derniereEnvoyee, texteDe);
}

std::expected<std::vector<Candidature>, Erreur> OrganisationMemoire::CandidaturesParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  return PageDeLaTable(Etat.Candidatures, ids, b, texteDe);
}

std::expected<void, Erreur> OrganisationMemoire::ParcourirCandidaturesEmises(const Contexte&,
                                                                             const std::string& candidatID,
                                                                             const Visiteur<Candidature>& chaque) {
  // No lock is taken here because Mu itself is passed along. The comparison looks at the sending
  // time alone and has no tie-break of its own, unlike derniereEnvoyee.
  return ParcourirDansLOrdre(
      Etat.Mu, Etat.Candidatures, [&](const Candidature& c) { return c.CandidatID == candidatID; },
      [](const Candidature& a, const Candidature& b) { return a.EnvoyeeLe > b.EnvoyeeLe; }, chaque);
}

// Returns false, not an error, both for an unknown identifier and for an application no longer
// open to a reply.
std::expected<bool, Erreur> OrganisationMemoire::RepondreCandidature(const Contexte&, const std::string& id,
                                                                     const std::string& statut,
                                                                     const std::string& formule, Instant le) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Candidatures.find(id);
  // Tests the effective status at the time of the reply, not the stored Statut. The test and the
  // writes share one hold of the lock, so no other reply slips in between.
  if (it == Etat.Candidatures.end() || it->second.StatutEffectif(AuMicroseconde(le)) != "envoyee") { return false; }
  it->second.Statut = statut;
  it->second.FormuleReponse = formule;
  it->second.RepondueLe = AuMicroseconde(le);
  return true;
}

}  // namespace coeur
