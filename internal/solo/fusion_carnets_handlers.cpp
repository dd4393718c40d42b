#include "internal/solo/fusion_carnets_handlers.hpp"

#include <boost/json.hpp>

#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"

namespace solo {

namespace json = boost::json;

namespace {

struct fusionnerReq {
  std::string Dans{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("dans", &fusionnerReq::Dans)}; }
};

// What differs between the three routes; the steps themselves are one.
struct Sorte {
  Domaine domaine;
  std::string_view introuvable;
  std::expected<std::string, Refus> (CarnetsDuCompte::*deLURL)(const Requete&, const Compte&);
  std::optional<std::string> (CarnetsDuCompte::*survivant)(const Contexte&, const std::string&, const std::string&,
                                                          json::object&);
  std::expected<BilanFusion, Erreur> (DepotFusionCarnets::*fusionner)(const Contexte&, const std::string&,
                                                                      const std::string&, const std::string&);
};

constexpr Sorte kProf{Domaine::Prof, "prof introuvable", &CarnetsDuCompte::ProfDeLURL,
                      &CarnetsDuCompte::SurvivantDuProf, &DepotFusionCarnets::FusionnerProf};
constexpr Sorte kLieuPerso{Domaine::LieuPerso, "lieu introuvable", &CarnetsDuCompte::LieuPersoDeLURL,
                           &CarnetsDuCompte::SurvivantDuLieuPerso, &DepotFusionCarnets::FusionnerLieuPerso};
constexpr Sorte kEvenement{Domaine::Evenement, "événement introuvable", &CarnetsDuCompte::EvenementDeLURL,
                           &CarnetsDuCompte::SurvivantDeLEvenement, &DepotFusionCarnets::FusionnerEvenement};

// The merge's report (the survivor's view under "survivant"), or the refusal to answer.
std::expected<json::object, Refus> fusionner(HandlersFusionCarnets& h, const Sorte& s, const Requete& r,
                                             const Compte& c) {
  const Refus introuvable{404, std::string(s.introuvable)};
  // Both ends are resolved before anything else, so an absorbed identifier stands for its survivor
  // on either side.
  auto absorbe = (h.Carnets.*s.deLURL)(r, c);
  if (!absorbe) { return std::unexpected(std::move(absorbe.error())); }
  auto req = DecoderCorps<fusionnerReq>(r);
  if (!req || req->Dans.empty()) { return std::unexpected(Refus{400, "dans (l'entrée qui survit) requis"}); }
  auto dans = DecoderID(s.domaine, req->Dans);
  if (!dans) { return std::unexpected(introuvable); }
  json::object vue;
  auto survivant = (h.Carnets.*s.survivant)(r.Ctx(), c.ID, *dans, vue);
  if (!survivant) { return std::unexpected(introuvable); }
  // Compared after resolution: an absorbed identifier and its own survivor are one entry.
  if (*survivant == *absorbe) { return std::unexpected(Refus{400, "une entrée ne se fusionne pas avec elle-même"}); }
  auto bilan = (h.Depot.*s.fusionner)(r.Ctx(), c.ID, *absorbe, *survivant);
  // An entry merged or deleted since its resolution: the same 404 as if it had been gone before.
  if (!bilan && bilan.error().est(ErrFusionIntrouvable)) { return std::unexpected(introuvable); }
  if (!bilan) { return std::unexpected(RefusEchec(r, bilan.error(), "fusion impossible")); }
  json::object o;  // keys inserted in byte order, the order they are written in
  if (bilan->LiensSuivis > 0) { o["liens_suivis"] = bilan->LiensSuivis; }
  o["rattachements"] = bilan->Rattachements;
  if (!bilan->Reglage.empty()) { o["reglage"] = bilan->Reglage; }
  o["survivant"] = std::move(vue);
  return o;
}

}  // namespace

json::object PropositionDeFusion(std::string_view domaine, std::string_view message, const json::object* existant,
                                 std::string_view fusion) {
  json::object o;  // keys inserted in byte order, the order they are written in
  o["code"] = "nom_pris";
  if (existant != nullptr) { o["domaine"] = domaine; }
  o["error"] = message;
  if (existant != nullptr) {
    o["existant"] = *existant;
    o["fusion"] = fusion;
  }
  return o;
}

void HandlersFusionCarnets::GesteFusionnerProf(Reponse& w, const Requete& r, const Compte& c) {
  auto bilan = fusionner(*this, kProf, r, c);
  if (!bilan) { return WriteRefus(w, bilan.error()); }
  WriteJSON(w, 200, *bilan);
}

void HandlersFusionCarnets::GesteFusionnerLieuPerso(Reponse& w, const Requete& r, const Compte& c) {
  auto bilan = fusionner(*this, kLieuPerso, r, c);
  if (!bilan) { return WriteRefus(w, bilan.error()); }
  WriteJSON(w, 200, *bilan);
}

void HandlersFusionCarnets::GesteFusionnerEvenement(Reponse& w, const Requete& r, const Compte& c) {
  auto bilan = fusionner(*this, kEvenement, r, c);
  if (!bilan) { return WriteRefus(w, bilan.error()); }
  WriteJSON(w, 200, *bilan);
}

void EnregistrerRoutesFusionCarnets(Multiplexeur& mux, HandlersFusionCarnets& h, Gardes& g) {
  using H = HandlersFusionCarnets;
  mux.Handle("POST /v0/profs/{id}/fusionner", g.Auth(std::bind_front(&H::GesteFusionnerProf, &h)));
  mux.Handle("POST /v0/lieux-perso/{id}/fusionner", g.Auth(std::bind_front(&H::GesteFusionnerLieuPerso, &h)));
  mux.Handle("POST /v0/evenements/{id}/fusionner", g.Auth(std::bind_front(&H::GesteFusionnerEvenement, &h)));
}

}  // namespace solo
