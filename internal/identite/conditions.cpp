/*
 * Serves the current terms version and records an account's acceptance of it. Accepter validates
 * the body, writes through Depot, reads the account back through Comptes and answers with the view
 * that VueDuCompte builds. Each refusal or failure returns at once, so nothing is written before
 * the checks pass.
 */
#include "internal/identite/conditions.hpp"

#include <boost/json.hpp>

#include <tuple>

#include "internal/identite/comptes.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"

namespace identite {

namespace {

struct accepterConditionsReq {
  std::string ConditionsVersion{};
  bool Attestation18 = false;
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("conditions_version", &accepterConditionsReq::ConditionsVersion),
                      Champ("attestation_18", &accepterConditionsReq::Attestation18)};
  }
};

}  // namespace

boost::json::object VueConditions() { return {{"conditions_version_courante", VersionConditionsCourante}}; }

void HandlersConditions::Servir(Reponse& w, const Requete&) { WriteJSON(w, 200, VueConditions()); }

void HandlersConditions::Accepter(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<accepterConditionsReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // The message below spells the version out, so it has to change together with
  // VersionConditionsCourante.
  if (req->ConditionsVersion != VersionConditionsCourante) {
    return WriteErr(w, 400, "l'acceptation des conditions de service en version 2026-12 est requise");
  }
  // An account that attested once need not attest again.
  if (!c.Attestation18 && !req->Attestation18) {
    return WriteErr(w, 400, "l'attestation de majorité (18 ans) est requise");
  }
  // The attestation is passed as sent, even when false for an account that attested before: the
  // repository ORs it into the stored one, so true stays true.
  if (auto ok = Depot.AccepterConditions(r.Ctx(), c.ID, req->ConditionsVersion, req->Attestation18,
                                         std::chrono::system_clock::now());
      !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  // c dates from before the write; only a fresh read shows the new version and acceptance time.
  auto relu = Comptes.CompteParID(r.Ctx(), c.ID);
  if (!relu) { return RepondreEchec(w, r, relu.error()); }
  if (!*relu) { return WriteErr(w, 500, kErreurInterne); }  // gone between the write and the read
  WriteJSON(w, 200, VueDuCompte(**relu));
}

// The routes keep a pointer to h, not a copy, so h must outlive mux.
void EnregistrerRoutesConditions(Multiplexeur& mux, HandlersConditions& h, Gardes& g) {
  mux.Handle("GET /v0/conditions", std::bind_front(&HandlersConditions::Servir, &h), OptionsRoute{.SansAttente = true});
  mux.Handle("POST /v0/auth/conditions", g.Auth(std::bind_front(&HandlersConditions::Accepter, &h)));
}

}  // namespace identite
