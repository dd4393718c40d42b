/*
 * Answers the HTTP routes of an account's private notebooks: its places, its events and its tag
 * cloud. Lists are sent page by page from the store. A change to an existing entry first resolves
 * the one named by the URL for the caller, then checks the body, and only then writes. The store
 * decides that a name is taken: on its ErrNomPris, an addition answers with the entry already
 * there, while a rename or correction answers 409 with the colliding entry and the address for
 * merging.
 */
#include "internal/solo/carnets_perso_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/fusion_carnets_handlers.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// Body shared by adding and renaming a place.
struct aliasReq {
  std::string Alias{};

  // Ties the JSON key to its member; DecoderCorps reads the body through this table.
  static constexpr auto ChampsJSON() { return std::tuple{Champ("alias", &aliasReq::Alias)}; }
};

// Absent, null and the empty text all read as "": on a correction they leave the field as stored.
struct evenementReq {
  // Days stay text here, so a correction can tell an empty one from a blank one before calling
  // dateOuNil, which reads both as no day.
  std::string Nom{}, DebutLe{}, FinLe{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &evenementReq::Nom), Champ("debut_le", &evenementReq::DebutLe),
                      Champ("fin_le", &evenementReq::FinLe)};
  }
};

constexpr std::string_view kLieuIntrouvable = "lieu introuvable";
constexpr std::string_view kEvenementIntrouvable = "événement introuvable";
// One message per day field stands in for both errors of dateOuNil, so 2024-02-30 gets the same
// answer as a misspelled day.
constexpr std::string_view kDebutLe = "debut_le attendu au format AAAA-MM-JJ";
constexpr std::string_view kFinLe = "fin_le attendu au format AAAA-MM-JJ";

// The existing entry a rename collided with, and where merging into it is asked.
struct Existant {
  // The colliding entry is already in its public form, so places and events can share this type.
  json::object Vue{};
  std::string Fusion{};
};

// 409 "nom_pris": with the existing entry and its merge address when the search finds it.
json::object propositionDe(std::string_view domaine, std::string_view message, const std::optional<Existant>& trouve) {
  // A search that found nothing still gives a 409 body, without entry or address.
  if (!trouve) { return PropositionDeFusion(domaine, message, nullptr, {}); }
  return PropositionDeFusion(domaine, message, &trouve->Vue, trouve->Fusion);
}

// These overloads let parCle search both kinds of entry by name.
const std::string& nomDe(const LieuPerso& l) { return l.Alias; }
const std::string& nomDe(const Evenement& e) { return e.Nom; }

// The first entry, in the store's order, that carries this recall key; `sauf` is never it.
template <class E>
const E* parCle(const std::vector<E>& entrees, std::string_view nom, const std::string& sauf = {}) {
  // The wanted key is computed once, then compared with each entry's own. The pointer returned
  // leads into `entrees`, so the vector must outlive it.
  const std::string cle = CleDeRappel(nom);
  for (const E& e : entrees) {
    if (e.ID != sauf && CleDeRappel(nomDe(e)) == cle) { return &e; }
  }
  return nullptr;
}

// Finds the place a rename ran into by reading the whole notebook and comparing recall keys,
// leaving out the place being renamed.
std::optional<Existant> autreLieu(DepotCarnetsPerso& depot, const Requete& r, const Compte& c, const LieuPerso& lieu,
                                  std::string_view alias) {
  auto lieux = depot.LieuxPersoDuCompte(r.Ctx(), c.ID);
  if (!lieux) {
    // Logged, not answered: the rename has already been refused, and its 409 goes out without the
    // entry.
    Journaliser(r, lieux.error());
    return std::nullopt;
  }
  const LieuPerso* autre = parCle(*lieux, alias, lieu.ID);
  if (!autre) { return std::nullopt; }
  // The address names the place being renamed; the view beside it shows the other one.
  return Existant{LieuPersoVue(*autre), "/v0/lieux-perso/" + EncoderID(Domaine::LieuPerso, lieu.ID) + "/fusionner"};
}

// The same search for events, on the name as sent in the request rather than the stored one.
std::optional<Existant> autreEvenement(DepotCarnetsPerso& depot, const Requete& r, const Compte& c,
                                       const Evenement& evenement, std::string_view nom) {
  // Without a name in the request there is nothing to look for.
  if (nom.empty()) { return std::nullopt; }
  auto evenements = depot.EvenementsDuCompte(r.Ctx(), c.ID);
  if (!evenements) {
    Journaliser(r, evenements.error());
    return std::nullopt;
  }
  const Evenement* autre = parCle(*evenements, nom, evenement.ID);
  if (!autre) { return std::nullopt; }
  return Existant{EvenementVue(*autre),
                  "/v0/evenements/" + EncoderID(Domaine::Evenement, evenement.ID) + "/fusionner"};
}

// An absent day is written as null rather than left out, so the view keeps both day keys.
json::value jourOuNul(const std::optional<std::chrono::system_clock::time_point>& jour) {
  if (!jour) { return nullptr; }
  return json::value(TempsRFC3339(*jour));
}

}  // namespace

json::object LieuPersoVue(const LieuPerso& l) {
  json::object o;
  // Keys are inserted in alphabetical order, which Boost.JSON objects keep.
  o["alias"] = l.Alias;
  o["cree_le"] = TempsRFC3339(l.CreeLe);
  o["id"] = EncoderID(Domaine::LieuPerso, l.ID);
  return o;
}

json::object EvenementVue(const Evenement& e) {
  json::object o;
  o["cree_le"] = TempsRFC3339(e.CreeLe);
  o["debut_le"] = jourOuNul(e.DebutLe);
  o["fin_le"] = jourOuNul(e.FinLe);
  o["id"] = EncoderID(Domaine::Evenement, e.ID);
  o["nom"] = e.Nom;
  return o;
}

// Ownership and merges are settled by the resolver, which receives the account's identifier. The
// entry returned may thus carry another ID than the path, and callers must write with that one.
std::expected<LieuPerso, Refus> LieuPersoPossede(const Requete& r, const Compte& c,
                                                 LieuxEtEvenementsResolus& carnets) {
  return PossedeDeLURL(r, c, Domaine::LieuPerso, kLieuIntrouvable,
                       [&](const std::string& id) { return carnets.ResoudreLieuPerso(r.Ctx(), c.ID, id); });
}

// Same path as for places; a store failure in the resolver comes back as no entry, hence also as
// this 404.
std::expected<Evenement, Refus> EvenementPossede(const Requete& r, const Compte& c,
                                                 LieuxEtEvenementsResolus& carnets) {
  return PossedeDeLURL(r, c, Domaine::Evenement, kEvenementIntrouvable,
                       [&](const std::string& id) { return carnets.ResoudreEvenement(r.Ctx(), c.ID, id); });
}

// The first call gives the order and the first page, later pages are read by identifier, and each
// row goes through LieuPersoVue.
void HandlersCarnetsPerso::MonCarnetDeLieux(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotCarnetsPerso::DebutLieuxPersoDuCompte,
                                    &DepotCarnetsPerso::LieuxPersoParIDs, &LieuPerso::ID),
                       "lieux", LieuPersoVue);
}

void HandlersCarnetsPerso::AjouterUnLieuPerso(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<aliasReq>(r);
  // A body that fails to decode becomes an empty alias, so it gets the same 400 as a blank one.
  const std::string alias = req ? std::string(RognerEspaces(req->Alias)) : std::string();
  if (alias.empty()) { return WriteErr(w, 400, "alias requis"); }
  if (auto refus = TexteTropLong({{"alias", alias, BorneNom}})) { return WriteErr(w, 400, *refus); }
  // Creation is tried without searching first: the store settles two additions of the same name,
  // and the later one falls through to the search below.
  auto cree = Depot.CreerLieuPerso(r.Ctx(), {.CompteID = c.ID, .Alias = alias});
  if (cree) { return WriteJSON(w, 201, LieuPersoVue(*cree)); }
  if (!cree.error().est(ErrNomPris)) { return RepondreEchec(w, r, cree.error(), "enregistrement impossible"); }
  // Already in the notebook: the entry as it is, whatever spelling was sent.
  auto lieux = Depot.LieuxPersoDuCompte(r.Ctx(), c.ID);
  if (!lieux) { return RepondreEchec(w, r, lieux.error()); }
  if (const LieuPerso* l = parCle(*lieux, alias)) { return WriteJSON(w, 200, LieuPersoVue(*l)); }
  // Reached, for example, when the entry that blocked the creation is gone by the time the list is
  // read.
  WriteErr(w, 409, "cet alias est déjà dans ton carnet");
}

// The place is resolved before the body is read, so an unknown identifier answers 404 even with a
// bad alias.
void HandlersCarnetsPerso::RenommerUnLieuPerso(Reponse& w, const Requete& r, const Compte& c) {
  auto lieu = LieuPersoPossede(r, c, Carnets);
  if (!lieu) { return WriteRefus(w, lieu.error()); }
  auto req = DecoderCorps<aliasReq>(r);
  const std::string alias = req ? std::string(RognerEspaces(req->Alias)) : std::string();
  if (alias.empty()) { return WriteErr(w, 400, "alias requis"); }
  if (auto refus = TexteTropLong({{"alias", alias, BorneNom}})) { return WriteErr(w, 400, *refus); }
  if (auto ok = Depot.RenommerLieuPerso(r.Ctx(), lieu->ID, alias); !ok) {
    if (ok.error().est(ErrNomPris)) {
      return WriteJSON(w, 409, propositionDe("lieu_perso", "un autre lieu de ton carnet porte déjà cet alias",
                                             autreLieu(Depot, r, c, *lieu, alias)));
    }
    return RepondreEchec(w, r, ok.error(), "renommage impossible");
  }
  // The answer is built from the entry already in hand, without a second read.
  lieu->Alias = alias;
  WriteJSON(w, 200, LieuPersoVue(*lieu));
}

void HandlersCarnetsPerso::RetirerUnLieuPerso(Reponse& w, const Requete& r, const Compte& c) {
  auto lieu = LieuPersoPossede(r, c, Carnets);
  if (!lieu) { return WriteRefus(w, lieu.error()); }
  // Uses the resolved ID, not the path's: for an identifier absorbed by a merge, the survivor is
  // what gets deleted.
  if (auto ok = Depot.SupprimerLieuPerso(r.Ctx(), lieu->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "suppression impossible");
  }
  WriteVide(w, 204);
}

void HandlersCarnetsPerso::MonCarnetDEvenements(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotCarnetsPerso::DebutEvenementsDuCompte,
                                    &DepotCarnetsPerso::EvenementsParIDs, &Evenement::ID),
                       "evenements", EvenementVue);
}

void HandlersCarnetsPerso::AjouterUnEvenement(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<evenementReq>(r);
  const std::string nom = req ? std::string(RognerEspaces(req->Nom)) : std::string();
  if (nom.empty()) { return WriteErr(w, 400, "nom requis"); }
  if (auto refus = TexteTropLong({{"nom", nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  // `req` holds a value here: a failed decoding left `nom` empty and has already returned.
  auto debut = dateOuNil(req->DebutLe);
  // Only an unreadable day fails; an empty one is a success that holds no day.
  if (!debut) { return WriteErr(w, 400, kDebutLe); }
  auto fin = dateOuNil(req->FinLe);
  if (!fin) { return WriteErr(w, 400, kFinLe); }
  // No rule links the two days: a last day before the first is stored as sent.
  auto cree = Depot.CreerEvenement(r.Ctx(), {.CompteID = c.ID, .Nom = nom, .DebutLe = *debut, .FinLe = *fin});
  if (cree) { return WriteJSON(w, 201, EvenementVue(*cree)); }
  if (!cree.error().est(ErrNomPris)) { return RepondreEchec(w, r, cree.error(), "enregistrement impossible"); }
  // The existing event with its own days: the days of this request are not applied.
  auto evenements = Depot.EvenementsDuCompte(r.Ctx(), c.ID);
  if (!evenements) { return RepondreEchec(w, r, evenements.error()); }
  if (const Evenement* e = parCle(*evenements, nom)) { return WriteJSON(w, 200, EvenementVue(*e)); }
  WriteErr(w, 409, "cet événement est déjà dans ton carnet");
}

// Partial update on a copy of the stored event: {"fin_le": " "} keeps the name and the first day
// and clears the last one.
void HandlersCarnetsPerso::CorrigerUnEvenement(Reponse& w, const Requete& r, const Compte& c) {
  auto evenement = EvenementPossede(r, c, Carnets);
  if (!evenement) { return WriteRefus(w, evenement.error()); }
  auto req = DecoderCorps<evenementReq>(r);
  // Unlike an addition, a request with no field filled in is valid here, so an unreadable body
  // needs its own refusal.
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  Evenement maj = *evenement;  // every change lands here; nothing is written before the last check
  const std::string nom(RognerEspaces(req->Nom));
  // A blank name keeps the stored one, so a correction cannot erase it.
  if (!nom.empty()) { maj.Nom = nom; }
  if (auto refus = TexteTropLong({{"nom", nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  // An empty day keeps the stored one; a blank one (spaces only) clears it.
  if (!req->DebutLe.empty()) {
    auto debut = dateOuNil(req->DebutLe);
    if (!debut) { return WriteErr(w, 400, kDebutLe); }
    // `*debut` is itself optional: from a blank text it holds no day, which erases the stored one.
    maj.DebutLe = *debut;
  }
  if (!req->FinLe.empty()) {
    auto fin = dateOuNil(req->FinLe);
    if (!fin) { return WriteErr(w, 400, kFinLe); }
    maj.FinLe = *fin;
  }
  if (auto ok = Depot.MajEvenement(r.Ctx(), maj); !ok) {
    if (ok.error().est(ErrNomPris)) {
      return WriteJSON(w, 409, propositionDe("evenement", "un autre événement de ton carnet porte déjà ce nom",
                                             autreEvenement(Depot, r, c, *evenement, nom)));
    }
    return RepondreEchec(w, r, ok.error(), "mise à jour impossible");
  }
  WriteJSON(w, 200, EvenementVue(maj));
}

void HandlersCarnetsPerso::RetirerUnEvenement(Reponse& w, const Requete& r, const Compte& c) {
  auto evenement = EvenementPossede(r, c, Carnets);
  if (!evenement) { return WriteRefus(w, evenement.error()); }
  if (auto ok = Depot.SupprimerEvenement(r.Ctx(), evenement->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "suppression impossible");
  }
  WriteVide(w, 204);
}

void HandlersCarnetsPerso::MonNuageDEtiquettes(Reponse& w, const Requete& r, const Compte& c) {
  // Built by hand rather than through ListeDuDepot: a tag has no ID, its label names it, and
  // reading labels back also needs the account. The account's identifier is copied into both
  // functions, while the store is held by reference.
  ListeEnPages<Etiquette> nuage(
      [&d = Depot, id = c.ID](const Contexte& ctx, const BornePage& b) {
        return d.DebutEtiquettesDuCompte(ctx, id, b);
      },
      [&d = Depot, id = c.ID](const Contexte& ctx, const std::vector<std::string>& libelles, const BornePage& b) {
        return d.EtiquettesParLibelles(ctx, id, libelles, b);
      },
      &Etiquette::Libelle);
  RepondreListeEnPages(w, r, std::move(nuage), "etiquettes",
                       [](const Etiquette& e) { return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}}; });
}

void EnregistrerRoutesCarnetsPerso(Multiplexeur& mux, HandlersCarnetsPerso& h, Gardes& g) {
  using H = HandlersCarnetsPerso;
  // bind_front fixes the object and leaves the response, the request and the account to be
  // supplied at each call. `h` is bound by address, so it must outlive the routes.
  mux.Handle("GET /v0/lieux-perso", g.Auth(std::bind_front(&H::MonCarnetDeLieux, &h)));
  mux.Handle("POST /v0/lieux-perso", g.Auth(std::bind_front(&H::AjouterUnLieuPerso, &h)));
  mux.Handle("PATCH /v0/lieux-perso/{id}", g.Auth(std::bind_front(&H::RenommerUnLieuPerso, &h)));
  mux.Handle("DELETE /v0/lieux-perso/{id}", g.Auth(std::bind_front(&H::RetirerUnLieuPerso, &h)));
  mux.Handle("GET /v0/evenements", g.Auth(std::bind_front(&H::MonCarnetDEvenements, &h)));
  mux.Handle("POST /v0/evenements", g.Auth(std::bind_front(&H::AjouterUnEvenement, &h)));
  mux.Handle("PATCH /v0/evenements/{id}", g.Auth(std::bind_front(&H::CorrigerUnEvenement, &h)));
  mux.Handle("DELETE /v0/evenements/{id}", g.Auth(std::bind_front(&H::RetirerUnEvenement, &h)));
  mux.Handle("GET /v0/etiquettes", g.Auth(std::bind_front(&H::MonNuageDEtiquettes, &h)));
}

}  // namespace solo
