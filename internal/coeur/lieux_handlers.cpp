/*
 * Serves the HTTP routes that create, list, show and confirm community places. Each handler
 * receives the caller's account, checks the request, calls the store and turns failures into
 * refusals. The routes naming a place share LieuDeLaRoute, which resolves the identifier before
 * anything else is done. Creation follows a strict order: checks, quota, geocoder, then store.
 */
#include "internal/coeur/lieux_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "internal/coeur/proximite.hpp"
#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace coeur {

namespace {

// The body of a creation request, as sent: trimming and bounds come later, in CreerLieu.
struct creerLieuReq {
  std::string Type{}, Nom{}, Quartier{}, AdresseExacte{}, Sol{}, Surface{};
  bool Couvert = false, Miroir = false, Sono = false;

  // Ties each JSON key to its member; a new member stays unread until it is listed here.
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("type", &creerLieuReq::Type),         Champ("nom", &creerLieuReq::Nom),
                      Champ("quartier", &creerLieuReq::Quartier), Champ("adresse_exacte", &creerLieuReq::AdresseExacte),
                      Champ("sol", &creerLieuReq::Sol),           Champ("surface", &creerLieuReq::Surface),
                      Champ("couvert", &creerLieuReq::Couvert),   Champ("miroir", &creerLieuReq::Miroir),
                      Champ("sono", &creerLieuReq::Sono)};
  }
};

// Makes an owned string of the trimmed text, to be kept in the record.
std::string Rogne(std::string_view s) { return std::string(RognerEspaces(s)); }

}  // namespace

// An identifier that cannot be decoded and one that matches no place get the same 404. A store
// failure is kept apart, so an outage is not reported as a missing place.
std::expected<Lieu, Refus> LieuDeLaRoute(Lieux& depot, const Requete& r) {
  const Refus introuvable{404, "lieu introuvable"};
  auto id = IDDeLURL(r, "id", Domaine::Lieu);
  if (!id) { return std::unexpected(introuvable); }
  auto l = depot.LieuParID(r.Ctx(), *id);
  if (!l) { return std::unexpected(RefusEchec(r, l.error())); }
  if (!*l) { return std::unexpected(introuvable); }
  return **l;
}

void HandlersLieux::CreerLieu(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerLieuReq>(r);
  // The kind is compared as sent: "Public" or " public" is no kind.
  if (!req || !TypeLieuValide(req->Type) || RognerEspaces(req->Nom).empty() || RognerEspaces(req->Quartier).empty()) {
    return WriteErr(w, 400, "type (public|studio|domicile), nom et quartier requis");
  }
  // Built before the bounds are checked, so lengths are measured on trimmed text. A home's address
  // is dropped at this point: it reaches neither the geocoder nor the store, and an overlong one
  // does not cause a refusal.
  Lieu l{.CreateurID = c.ID,
         .Type = req->Type,
         .Nom = Rogne(req->Nom),
         .Quartier = Rogne(req->Quartier),
         .AdresseExacte = req->Type == "domicile" ? std::string() : Rogne(req->AdresseExacte),
         .Sol = Rogne(req->Sol),
         .Surface = Rogne(req->Surface),
         .Couvert = req->Couvert,
         .Miroir = req->Miroir,
         .Sono = req->Sono};
  if (auto refus = TexteTropLong({{"nom", l.Nom, BorneNom},
                                  {"quartier", l.Quartier, BorneLibelle},
                                  {"adresse_exacte", l.AdresseExacte, BorneAdresse},
                                  {"sol", l.Sol, BorneLibelle},
                                  {"surface", l.Surface, BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  // Counted before the geocoder is asked: a refused place costs no outside call.
  auto ticket = AdmettreAuQuota(r, Quotas, c.ID, QuotaLieux);
  if (!ticket) { return WriteRefus(w, ticket.error()); }
  // May bring back nothing; the place is then created without a point instead of being refused.
  l.Coordonnee = Geocodeur.PourLieu(r.Ctx(), l);
  auto cree = Depot.CreerLieu(r.Ctx(), l);
  if (!cree) {
    // The quota was taken before the insert, so it is given back when no place was created.
    RendreAuQuota(r, Quotas, *ticket);
    return RepondreEchec(w, r, cree.error(), "création impossible");
  }
  WriteJSON(w, 201, VueLieu(*cree));
}

// Answers with all the places, nearest first when a starting point is known. Without one the
// distances are written as null.
void HandlersLieux::Referentiel(Reponse& w, const Requete& r, const Compte& c) {
  const std::optional<Coordonnee> depart = PointDeDepart(r.Ctx(), Zones, &c);
  // The whole referential in one body, written as text one place after the other as the store reads
  // them: neither a list of records nor a tree of the answer is ever built.
  std::string corps;
  // Appends to `corps`, which must stay in place until the last call on the writer.
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle("depuis_zone_id");
  e.Valeur(ZoneDuTri(c, depart));
  e.Cle("lieux");
  e.Tableau();
  // Passing the address of DistanceM selects the situated view. The place is written during the
  // call, as the walk does not keep it afterwards.
  auto lus =
      Depot.ParcourirReferentiel(r.Ctx(), depart, [&e](const LieuSitue& l) { EcrireVueLieu(e, l, &l.DistanceM); });
  // The JSON is still unfinished here, but nothing has been sent: the partial text is dropped and
  // a proper error goes out instead.
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  e.FinTableau();
  e.Cle("tri");
  e.Chaine(TriDepuis(depart));
  e.FinObjet();
  // Sent only once the object is closed, and moved so that the large text is not copied.
  WriteJSONTexte(w, 200, std::move(corps));
}

void HandlersLieux::DetailLieu(Reponse& w, const Requete& r, const Compte&) {
  auto l = LieuDeLaRoute(Depot, r);
  if (!l) { return WriteRefus(w, l.error()); }
  WriteJSON(w, 200, VueLieu(*l));
}

// Records the caller's review, then counts. A repeated review adds nothing, so the count is one of
// distinct accounts: the first visitor gets 1 and the status stays, the second gets 2 and the
// place becomes "verifie".
void HandlersLieux::Confirmer(Reponse& w, const Requete& r, const Compte& c) {
  auto l = LieuDeLaRoute(Depot, r);
  if (!l) { return WriteRefus(w, l.error()); }
  if (auto ok = Depot.AjouterAvisLieu(r.Ctx(), l->ID, c.ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "avis impossible");
  }
  // Counted after the insert so that the caller's own review is included.
  auto n = Depot.CompterAvisLieu(r.Ctx(), l->ID);
  if (!n) { return RepondreEchec(w, r, n.error()); }
  // The status read before the review; it is updated by hand below, which saves reading the place
  // again for the answer.
  std::string statut = l->StatutVerif;
  // Two distinct visitors verify a place; it never goes back.
  if (*n >= 2 && statut != "verifie") {
    // The answer says "verifie" only after the store accepted the change. If this fails, the
    // review remains recorded and a later confirmation tries again, since the count is still at
    // least 2.
    if (auto ok = Depot.MarquerLieuVerifie(r.Ctx(), l->ID); !ok) { return RepondreEchec(w, r, ok.error()); }
    statut = "verifie";
  }
  boost::json::object o;
  o["avis"] = *n;
  o["id"] = EncoderID(Domaine::Lieu, l->ID);
  o["statut_verif"] = statut;
  WriteJSON(w, 200, o);
}

// The bound handlers keep a pointer to `h`, which must outlive the multiplexer. All four routes go
// through g.Membre, reading included.
void EnregistrerRoutesLieux(Multiplexeur& mux, HandlersLieux& h, Gardes& g) {
  mux.Handle("POST /v0/lieux", g.Membre(std::bind_front(&HandlersLieux::CreerLieu, &h)));
  mux.Handle("GET /v0/lieux", g.Membre(std::bind_front(&HandlersLieux::Referentiel, &h)));
  mux.Handle("GET /v0/lieux/{id}", g.Membre(std::bind_front(&HandlersLieux::DetailLieu, &h)));
  mux.Handle("POST /v0/lieux/{id}/avis", g.Membre(std::bind_front(&HandlersLieux::Confirmer, &h)));
}

}  // namespace coeur
