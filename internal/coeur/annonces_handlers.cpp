/*
 * Serves the announcement routes. A handler reads the clock once, so the cap, the visibility and
 * the status shown all rest on one instant; it then checks the request, calls the stores and
 * returns at the first refusal. Bodies are decoded into request structs, which small local helpers
 * turn into domain values or nothing. Routes on one's own announcement go through
 * AnnonceOrganisee, while the detail loads any announcement and decides itself what the caller may
 * see. Views come from annonces.cpp, with slots read back from the store.
 */
#include "internal/coeur/annonces_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <set>

#include "internal/coeur/proximite.hpp"
#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// One slot as a body gives it; creneauxDepuisReq checks it and turns it into a CreneauAnnonce.
struct creneauReq {
  Instant Debut{};  // the zero time counts as absent
  int DureeMin = 0;

  // Pairs each JSON key with the member it fills; a member left out here is not part of the body.
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("debut", &creneauReq::Debut), Champ("duree_min", &creneauReq::DureeMin)};
  }
};

struct placesReq {
  std::optional<int> Leader{}, Follower{}, Indifferent{};
};

// Texts are plain strings, so an absent field and an empty one look the same. The places are
// optional because the difference matters there: no count at all has a default, an explicit 0 does
// not.
struct publierAnnonceReq {
  std::string VideoID{}, DeclarationContexte{}, EspaceID{}, Danse{}, NiveauVise{}, Ambiance{}, ZoneID{},
      ZoneQuartier{};
  bool TiersInformes = false;
  std::vector<creneauReq> Creneaux{};
  std::optional<int> PlacesLeader{}, PlacesFollower{}, PlacesIndifferent{};

  static constexpr auto ChampsJSON() {
    using P = publierAnnonceReq;
    return std::tuple{Champ("video_id", &P::VideoID),
                      Champ("declaration_contexte", &P::DeclarationContexte),
                      Champ("tiers_informes", &P::TiersInformes),
                      Champ("espace_id", &P::EspaceID),
                      Champ("danse", &P::Danse),
                      Champ("niveau_vise", &P::NiveauVise),
                      Champ("ambiance", &P::Ambiance),
                      Champ("zone_id", &P::ZoneID),
                      Champ("zone_quartier", &P::ZoneQuartier),
                      Champ("creneaux", &P::Creneaux),
                      Champ("places_leader", &P::PlacesLeader),
                      Champ("places_follower", &P::PlacesFollower),
                      Champ("places_indifferent", &P::PlacesIndifferent)};
  }
};

// Every field is optional, and an absent one leaves the stored value as it is. The video, the
// declaration, the dance and the circle have no field, so a correction cannot change them.
struct majAnnonceReq {
  std::optional<std::string> NiveauVise{}, Ambiance{}, ZoneID{}, ZoneQuartier{};
  std::optional<std::vector<creneauReq>> Creneaux{};
  std::optional<int> PlacesLeader{}, PlacesFollower{}, PlacesIndifferent{};

  static constexpr auto ChampsJSON() {
    using M = majAnnonceReq;
    return std::tuple{Champ("niveau_vise", &M::NiveauVise),         Champ("ambiance", &M::Ambiance),
                      Champ("zone_id", &M::ZoneID),                 Champ("zone_quartier", &M::ZoneQuartier),
                      Champ("creneaux", &M::Creneaux),              Champ("places_leader", &M::PlacesLeader),
                      Champ("places_follower", &M::PlacesFollower), Champ("places_indifferent", &M::PlacesIndifferent)};
  }
};

// The 99 in this text has to follow placeMax, which is what placesValides tests.
constexpr std::string_view kMessagePlaces =
    "les places par rôle sont des entiers de 0 à 99, et il en faut au moins une (places_leader, places_follower, "
    "places_indifferent)";

// Slots one announcement may hold: every reader of the board gets them all.
constexpr std::size_t creneauxMax = 20;
// The 20 in this text has to follow creneauxMax.
constexpr std::string_view kMessageCreneauxMax = "creneaux : 20 créneaux au plus";

std::string Rogne(std::string_view s) { return std::string(RognerEspaces(s)); }

bool ambianceValide(std::string_view a) { return a == "on_bosse_serieusement" || a == "on_decouvre_ensemble"; }

// Each count is bounded before the sum is taken, so the sum is at most 297 and cannot overflow.
// {100, 0, 0} fails on the range, {0, 0, 0} on the sum, {0, 0, 1} passes.
bool placesValides(int leader, int follower, int indifferent) {
  for (int n : {leader, follower, indifferent}) {
    if (n < 0 || n > placeMax) { return false; }
  }
  return leader + follower + indifferent >= 1;
}

// None of the three given: one person of either role.
std::optional<std::array<int, 3>> placesDepuisReq(const std::optional<int>& l, const std::optional<int>& f,
                                                  const std::optional<int>& i) {
  if (!l && !f && !i) { return std::array<int, 3>{0, 0, 1}; }
  // Once one count is given the default no longer applies and the missing ones are 0: leader 2
  // alone gives {2, 0, 0}, while leader 0 alone gives {0, 0, 0} and is refused.
  std::array<int, 3> p{l.value_or(0), f.value_or(0), i.value_or(0)};
  if (!placesValides(p[0], p[1], p[2])) { return std::nullopt; }
  return p;
}

// All or nothing: an empty list, or a single slot without a date or with a negative duration,
// rejects the whole list, so a caller never stores part of what was sent. A duration of 0 is
// accepted as none given. The request's order is kept, and ID, AnnonceID and Rang stay at their
// defaults.
std::optional<std::vector<CreneauAnnonce>> creneauxDepuisReq(const std::vector<creneauReq>& cs) {
  if (cs.empty()) { return std::nullopt; }
  std::vector<CreneauAnnonce> creneaux;
  for (const creneauReq& c : cs) {
    if (c.Debut == Instant{} || c.DureeMin < 0) { return std::nullopt; }
    creneaux.push_back(CreneauAnnonce{.Debut = c.Debut, .DureeMin = c.DureeMin});
  }
  return creneaux;
}

}  // namespace

// An empty std::function tests false; calling it would throw, hence the test before the call.
Instant Maintenant(const HorlogeAnnonces& h) { return h ? h() : std::chrono::system_clock::now(); }

// An unreadable id and an unknown one give the same 404, and a store failure goes through
// RefusEchec. The caller's rights are not looked at: whoever uses this must check visibility, as
// AnnonceDetail does.
std::expected<Annonce, Refus> AnnonceDeLaRoute(const Requete& r, DepotAnnonces& depot) {
  const Refus introuvable{404, "annonce introuvable"};
  auto id = IDDeLURL(r, "id", Domaine::Annonce);
  if (!id) { return std::unexpected(introuvable); }
  auto a = depot.AnnonceParID(r.Ctx(), *id);
  if (!a) { return std::unexpected(RefusEchec(r, a.error())); }
  // Two layers to open: the expected holds an optional, empty when no announcement has this id,
  // and the optional holds the announcement.
  if (!*a) { return std::unexpected(introuvable); }
  return **a;
}

std::expected<Annonce, Refus> AnnonceOrganisee(const Requete& r, DepotAnnonces& depot, const Compte& c) {
  auto lire = [&](const std::string& id) { return depot.AnnonceParID(r.Ctx(), id); };
  // The last lambda tells PossedeDeLURL which account owns the record. Its return type is spelled
  // out so that it hands back a reference; a deduced one would copy the string.
  return PossedeDeLURL(r, c, Domaine::Annonce, "annonce introuvable", lire,
                       [](const Annonce& a) -> const std::string& { return a.OrganisateurID; });
}

bool CercleAtteignable(const Requete& r, const Annonce& a, const Compte& c, CerclesAtteignables& cercles) {
  if (a.EspaceID.empty()) { return true; }
  auto ad = cercles.AdhesionDe(r.Ctx(), a.EspaceID, c.ID);
  // A bool cannot carry the error, so it is logged here, before the caller answers as if the
  // circle were out of reach.
  if (!ad) {
    Journaliser(r, ad.error());
    return false;
  }
  // Having a membership record is not enough: "parti" and "exclu" are refused too.
  return *ad && (*ad)->Statut == "actif";
}

// Checks run from the cheapest to the most costly: first what the body alone can settle, then the
// zone, the video, the circle and the cap, which need a store. Nothing is written before
// CreerAnnonce, so any earlier refusal leaves no trace in the store.
void HandlersAnnonces::PublierAnnonce(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto req = DecoderCorps<publierAnnonceReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  // Trimmed before the test, so a declaration made of blanks counts as missing; the trimmed text
  // is also the one measured and stored.
  const std::string declaration = Rogne(req->DeclarationContexte);
  if (declaration.empty()) {
    return WriteErr(w, 400, "la déclaration est requise : le contexte de la vidéo, en toutes lettres");
  }
  auto places = placesDepuisReq(req->PlacesLeader, req->PlacesFollower, req->PlacesIndifferent);
  if (!places) { return WriteErr(w, 400, kMessagePlaces); }
  const std::string danse = Rogne(req->Danse);
  auto creneaux = creneauxDepuisReq(req->Creneaux);
  if (danse.empty() || !ambianceValide(req->Ambiance) || !creneaux) {
    return WriteErrCode(w, 400, "champs_requis",
                        "danse, ambiance (on_bosse_serieusement|on_decouvre_ensemble) et au moins un créneau daté "
                        "sont requis");
  }
  // The level may be empty on publication, so only its length is checked, once trimmed, as it will
  // be stored.
  if (auto refus = TexteTropLong({{"declaration_contexte", declaration, BorneTextePublic},
                                  {"danse", danse, BorneLibelle},
                                  {"niveau_vise", RognerEspaces(req->NiveauVise), BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  // Too many slots get a message of their own instead of "champs_requis": 20 pass, 21 are refused.
  if (creneaux->size() > creneauxMax) { return WriteErr(w, 400, kMessageCreneauxMax); }
  auto zone = Resoudre(r.Ctx(), Zones, req->ZoneID);
  if (!zone) { return WriteRefus(w, zone.error()); }
  auto videoID = IDDuCorps(Domaine::Video, req->VideoID);
  auto proprietaire = [&](const std::string& id) { return Videos.ProprietaireDe(r.Ctx(), id); };
  // What is read is the owner itself.
  auto mienne = DuCompte(r, c, videoID, "vidéo introuvable", proprietaire,
                         [](const std::string& compte) -> const std::string& { return compte; });
  // `*videoID` is read further down only because this check has succeeded.
  if (!mienne) { return WriteRefus(w, mienne.error()); }
  std::string espaceID;
  // A blank circle id means the public board: espaceID stays empty.
  if (!RognerEspaces(req->EspaceID).empty()) {
    auto id = IDDuCorps(Domaine::Espace, req->EspaceID);
    if (!id) { return WriteErr(w, 404, "espace introuvable"); }
    auto e = Cercles.EspaceParID(r.Ctx(), *id);
    if (!e) { return RepondreEchec(w, r, e.error()); }
    auto ad = Cercles.AdhesionDe(r.Ctx(), *id, c.ID);
    if (!ad) { return RepondreEchec(w, r, ad.error()); }
    // An unknown circle, no membership and an ended one share one 404, so an outsider cannot tell
    // whether the circle exists. That it is archived is said only afterwards, to an active member.
    if (!*e || !*ad || (*ad)->Statut != "actif") { return WriteErr(w, 404, "espace introuvable"); }
    if ((*e)->Statut != "actif") { return WriteErr(w, 409, "un espace archivé est en lecture seule"); }
    espaceID = *id;
  }
  // The 3 in this text has to follow plafondAnnoncesActives.
  const std::string_view plafond = "3 annonces actives au maximum — annule ou attends l'expiration d'une annonce";
  auto n = Depot.CompterAnnoncesActives(r.Ctx(), c.ID, maintenant);
  if (!n) { return RepondreEchec(w, r, n.error()); }
  // With 2 visible announcements the publication goes on, with 3 it stops here, before any insert
  // is tried.
  if (*n >= plafondAnnoncesActives) { return WriteErr(w, 409, plafond); }
  // The neighbourhood is the resolved zone's name, whatever the body sent. Status and dates are
  // not set here; the answer takes them from the announcement CreerAnnonce returns.
  Annonce a{.OrganisateurID = c.ID,
            .VideoID = *videoID,
            .DeclarationContexte = declaration,
            .TiersInformes = req->TiersInformes,
            .Danse = danse,
            .NiveauVise = Rogne(req->NiveauVise),
            .Ambiance = req->Ambiance,
            .PlacesLeader = (*places)[0],
            .PlacesFollower = (*places)[1],
            .PlacesIndifferent = (*places)[2],
            .ZoneID = zone->ID,
            .ZoneQuartier = zone->Nom,
            .EspaceID = espaceID};
  // The store counts again under the organiser's lock: a publication that raced past the count
  // above gets the same 409.
  auto cree = Depot.CreerAnnonce(r.Ctx(), a, *creneaux, maintenant);
  if (!cree && cree.error().est(ErrPlafondAnnonces)) { return WriteErr(w, 409, plafond); }
  if (!cree) { return RepondreEchec(w, r, cree.error(), "publication impossible"); }
  auto lus = Depot.CreneauxDeLAnnonce(r.Ctx(), cree->ID);
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  WriteJSON(w, 201, AnnonceVueOrganisateur(*lus, maintenant, nullptr, *cree));
}

// Reads the board in three batches, announcements, then all their slots, then all their
// organisers, so the number of store calls does not grow with the number of announcements.
void HandlersAnnonces::TableauAnnonces(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  // The same starting point orders the list, fills "depuis_zone_id" and names the sort in "tri",
  // so the three agree.
  const auto depart = PointDeDepart(r.Ctx(), Zones, &c);
  auto as = Depot.AnnoncesVisibles(r.Ctx(), maintenant, depart);
  if (!as) { return RepondreEchec(w, r, as.error()); }
  std::vector<std::string> ids, organisateurs;
  std::set<std::string> vus;
  for (const AnnonceSituee& s : *as) {
    ids.push_back(s.A.ID);
    // insert().second is true only the first time an id is seen: announcements by A, B and A ask
    // for the accounts A and B.
    if (!s.A.OrganisateurID.empty() && vus.insert(s.A.OrganisateurID).second) {
      organisateurs.push_back(s.A.OrganisateurID);
    }
  }
  auto creneaux = Depot.CreneauxDesAnnonces(r.Ctx(), ids);
  if (!creneaux) { return RepondreEchec(w, r, creneaux.error()); }
  auto comptes = Comptes.EnLot(r.Ctx(), organisateurs);
  if (!comptes) { return RepondreEchec(w, r, comptes.error()); }
  // Written into the body one announcement after the other: no tree of the whole board beside it.
  std::string corps;
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle("annonces");
  e.Tableau();
  // Stands in for an announcement missing from the slot map; declared outside the loop so that one
  // empty list serves them all.
  const std::vector<CreneauAnnonce> aucun;
  for (const AnnonceSituee& s : *as) {
    auto cs = creneaux->find(s.A.ID);
    auto o = comptes->find(s.A.OrganisateurID);
    boost::json::object v = AnnonceVueLecteur(cs != creneaux->end() ? cs->second : aucun,
                                              o != comptes->end() ? &o->second : nullptr, nullptr, s.A);
    if (s.DistanceM) {
      v["distance_m"] = *s.DistanceM;
    } else {
      v["distance_m"] = nullptr;
    }
    // Sorted again because "distance_m" was added after AnnonceVueLecteur had ordered its keys; it
    // moves from the end to between "danse" and "espace_id".
    e.Valeur(EnOrdreDeCles(v));
  }
  e.FinTableau();
  e.Cle("depuis_zone_id");
  e.Valeur(ZoneDuTri(c, depart));
  e.Cle("tri");
  e.Chaine(TriDepuis(depart));
  e.FinObjet();
  WriteJSONTexte(w, 200, std::move(corps));
}

// The list keeps a reference to `depot` in its completion step, so the store must live until the
// last page has been read.
ListeEnPages<AnnonceEtCreneaux> AvecCreneaux(DepotAnnoncesComplet& depot, ListeEnPages<Annonce> liste) {
  return std::move(liste).Completee<AnnonceEtCreneaux>(
      [&depot](const Contexte& ctx,
               std::vector<Annonce> page) -> std::expected<std::vector<AnnonceEtCreneaux>, Erreur> {
        std::vector<std::string> ids;
        for (const Annonce& a : page) { ids.push_back(a.ID); }
        auto creneaux = depot.CreneauxDesAnnonces(ctx, ids);
        if (!creneaux) { return std::unexpected(creneaux.error()); }
        std::vector<AnnonceEtCreneaux> lues;
        lues.reserve(page.size());
        for (Annonce& a : page) {
          // The lookup comes before the move below, after which a.ID can no longer be relied on.
          // The page's order is kept, and an announcement without slots gets an empty list.
          auto cs = creneaux->find(a.ID);
          lues.push_back({std::move(a), cs != creneaux->end() ? std::move(cs->second) : std::vector<CreneauAnnonce>{}});
        }
        return lues;
      });
}

// The instant is captured by value, so every page judges expiry at the same moment. An
// AnnonceEtCreneaux is also an Annonce, which is why the view takes it both for its slots and as
// the announcement.
void HandlersAnnonces::MesAnnonces(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  RepondreListeEnPages(w, r,
                       AvecCreneaux(Depot, ListeDuDepot(Depot, c.ID, &DepotAnnonces::DebutAnnoncesDuCompte,
                                                        &DepotAnnonces::AnnoncesParIDs, &Annonce::ID)),
                       "annonces", [maintenant](const AnnonceEtCreneaux& a) {
                         return AnnonceVueOrganisateur(a.Creneaux, maintenant, nullptr, a);
                       });
}

void HandlersAnnonces::AnnonceDetail(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceDeLaRoute(r, Depot);
  if (!a) { return WriteRefus(w, a.error()); }
  auto cs = Depot.CreneauxDeLAnnonce(r.Ctx(), a->ID);
  if (!cs) { return RepondreEchec(w, r, cs.error()); }
  // Tested before visibility, so that organisers can still open their own cancelled or expired
  // announcement.
  if (a->OrganisateurID == c.ID) {
    return WriteJSON(w, 200, AnnonceVueOrganisateur(*cs, maintenant, Extrait.Extrait(r.Ctx(), a->VideoID), *a));
  }
  // The same 404 as a missing one: a reader must not learn what they cannot see.
  if (!a->Visible(maintenant) || !CercleAtteignable(r, *a, c, Cercles)) {
    return WriteErr(w, 404, "annonce introuvable");
  }
  std::optional<Compte> organisateur;
  // The organiser's account is only an addition to the page: a failed read is logged, and the
  // announcement is still served, with an empty initial, as when the account does not exist.
  if (auto o = Comptes.ParID(r.Ctx(), a->OrganisateurID); o) {
    organisateur = *o;
  } else {
    Journaliser(r, o.error());
  }
  WriteJSON(w, 200,
            AnnonceVueLecteur(*cs, organisateur ? &*organisateur : nullptr, Extrait.Extrait(r.Ctx(), a->VideoID), *a));
}

void HandlersAnnonces::CorrigerUneAnnonce(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceOrganisee(r, Depot, c);
  if (!a) { return WriteRefus(w, a.error()); }
  // Judged on the effective status, so an announcement stored as active is refused once past its
  // expiry. This comes before the body is decoded: a closed announcement answers 409 even to
  // unreadable JSON.
  if (a->StatutEffectif(maintenant) != "active") {
    return WriteErr(w, 409, "une annonce annulée ou expirée ne se modifie plus");
  }
  auto req = DecoderCorps<majAnnonceReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  // Changes go to a copy that is written only after every check has passed.
  Annonce corrigee = *a;
  if (req->NiveauVise) { corrigee.NiveauVise = Rogne(*req->NiveauVise); }
  // Only what this request sends: a text stored before the bounds does not block other changes.
  if (auto refus = TexteTropLong({{"niveau_vise", req->NiveauVise ? corrigee.NiveauVise : "", BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  if (req->Ambiance) {
    if (!ambianceValide(*req->Ambiance)) {
      return WriteErr(w, 400, "ambiance : on_bosse_serieusement | on_decouvre_ensemble");
    }
    corrigee.Ambiance = *req->Ambiance;
  }
  if (req->PlacesLeader) { corrigee.PlacesLeader = *req->PlacesLeader; }
  if (req->PlacesFollower) { corrigee.PlacesFollower = *req->PlacesFollower; }
  if (req->PlacesIndifferent) { corrigee.PlacesIndifferent = *req->PlacesIndifferent; }
  // The counts are checked after merging with the stored ones, not one by one. On a stored {1, 0,
  // 0}, sending leader 0 alone gives {0, 0, 0} and is refused, while leader 0 with follower 1
  // passes.
  if (!placesValides(corrigee.PlacesLeader, corrigee.PlacesFollower, corrigee.PlacesIndifferent)) {
    return WriteErr(w, 400, kMessagePlaces);
  }
  if (req->ZoneID) {
    auto zone = Resoudre(r.Ctx(), Zones, *req->ZoneID);
    if (!zone) { return WriteRefus(w, zone.error()); }
    corrigee.ZoneID = zone->ID;
    corrigee.ZoneQuartier = zone->Nom;
  }
  // Stays empty when the body has no slots, and the stored ones are then left alone. An empty list
  // is refused instead of clearing them, since an announcement needs at least one.
  std::optional<std::vector<CreneauAnnonce>> creneaux;
  if (req->Creneaux) {
    creneaux = creneauxDepuisReq(*req->Creneaux);
    if (!creneaux) { return WriteErr(w, 400, "au moins un créneau daté est requis"); }
    if (creneaux->size() > creneauxMax) { return WriteErr(w, 400, kMessageCreneauxMax); }
  }
  if (auto m = Depot.MajAnnonce(r.Ctx(), corrigee); !m) {
    return RepondreEchec(w, r, m.error(), "mise à jour impossible");
  }
  if (creneaux) {
    if (auto m = Depot.RemplacerCreneauxAnnonce(r.Ctx(), corrigee.ID, *creneaux); !m) {
      return RepondreEchec(w, r, m.error(), "mise à jour impossible");
    }
  }
  // Read back even when the slots were not sent, because the view shows them either way.
  auto cs = Depot.CreneauxDeLAnnonce(r.Ctx(), corrigee.ID);
  if (!cs) { return RepondreEchec(w, r, cs.error()); }
  WriteJSON(w, 200, AnnonceVueOrganisateur(*cs, maintenant, nullptr, corrigee));
}

// The current status is not tested: cancelling twice answers the same 200, and the store keeps the
// first cancellation time. An announcement past its expiry is still stored as active, so it can be
// cancelled as well.
void HandlersAnnonces::AnnulerUneAnnonce(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceOrganisee(r, Depot, c);
  if (!a) { return WriteRefus(w, a.error()); }
  if (auto x = Depot.AnnulerAnnonce(r.Ctx(), a->ID, maintenant); !x) {
    return RepondreEchec(w, r, x.error(), "annulation impossible");
  }
  boost::json::object o;
  o["id"] = EncoderID(Domaine::Annonce, a->ID);
  o["statut"] = "annulee";
  WriteJSON(w, 200, o);
}

// The handlers are bound to the address of `h`, so it must outlive `mux`. Publishing goes through
// the Conditions guard, reading the board or a detail through Membre, and the routes on one's own
// announcements through Auth; ownership itself is checked in the handlers, by AnnonceOrganisee.
void EnregistrerRoutesAnnonces(Multiplexeur& mux, HandlersAnnonces& h, Gardes& g) {
  using H = HandlersAnnonces;
  mux.Handle("POST /v0/annonces", g.Conditions(std::bind_front(&H::PublierAnnonce, &h)));
  mux.Handle("GET /v0/annonces", g.Membre(std::bind_front(&H::TableauAnnonces, &h)));
  mux.Handle("GET /v0/annonces/miennes", g.Auth(std::bind_front(&H::MesAnnonces, &h)));
  mux.Handle("GET /v0/annonces/{id}", g.Membre(std::bind_front(&H::AnnonceDetail, &h)));
  mux.Handle("PATCH /v0/annonces/{id}", g.Auth(std::bind_front(&H::CorrigerUneAnnonce, &h)));
  mux.Handle("POST /v0/annonces/{id}/annuler", g.Auth(std::bind_front(&H::AnnulerUneAnnonce, &h)));
}

}  // namespace coeur
