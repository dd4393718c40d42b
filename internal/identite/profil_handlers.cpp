/*
 * Serves the caller's own profile, its replacement and the public view of an account's profile.
 * Reads go from the store through VueProfil or VueProfilPublic to JSON. A replacement goes from
 * the body through the field tables and ProfilDepuisRequete to the store, and is then read back. A
 * profile read has two layers: an error is answered as a failure, while an empty result means no
 * profile and is shown as an empty view.
 */
#include "internal/identite/profil_handlers.hpp"

#include <boost/json.hpp>

#include <functional>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"

// Field tables for the request structs of profil.hpp, which carry no JSON names themselves. A
// specialisation must be declared before the code that first instantiates it, here
// DecoderCorps<ProfilReq> in Remplacer, so these stay above the handlers.
template <>
inline constexpr auto ChampsJSON<identite::ProfilZoneReq> = std::tuple{
    Champ("libelle", &identite::ProfilZoneReq::Libelle), Champ("quartier", &identite::ProfilZoneReq::Quartier)};

template <>
inline constexpr auto ChampsJSON<identite::ProfilDanseReq> =
    std::tuple{Champ("danse", &identite::ProfilDanseReq::Danse),
               Champ("niveau", &identite::ProfilDanseReq::Niveau),
               Champ("annees", &identite::ProfilDanseReq::Annees),
               Champ("role_danse", &identite::ProfilDanseReq::RoleDanse),
               Champ("musicalite", &identite::ProfilDanseReq::Musicalite),
               Champ("ecoles", &identite::ProfilDanseReq::Ecoles)};

template <>
inline constexpr auto ChampsJSON<identite::ProfilReq> =
    std::tuple{Champ("presentation", &identite::ProfilReq::Presentation),
               Champ("genre", &identite::ProfilReq::Genre),
               Champ("taille_cm", &identite::ProfilReq::TailleCm),
               Champ("visibilite_regionale", &identite::ProfilReq::VisibiliteRegionale),
               Champ("zones", &identite::ProfilReq::Zones),
               Champ("danses", &identite::ProfilReq::Danses),
               Champ("materiel", &identite::ProfilReq::Materiel),
               Champ("confirmer_suppression_video", &identite::ProfilReq::ConfirmerSuppressionVideo)};

namespace identite {

namespace json = boost::json;

namespace {

// Shared by the owner's and the public view, so a field added here also becomes public.
json::array VueDanses(const std::optional<Profil>& p) {
  json::array danses;
  if (!p) { return danses; }
  for (const ProfilDanse& d : p->Danses) {
    json::object o;
    o["danse"] = d.Danse;
    o["niveau"] = d.Niveau;
    o["annees"] = d.Annees;
    o["role_danse"] = d.RoleDanse;
    o["ecoles"] = d.Ecoles;
    // Zero means not given: both keys are then left out instead of showing a musicality of 0.
    if (d.Musicalite > 0) {
      o["musicalite"] = d.Musicalite;
      o["musicalite_auto_evaluee"] = true;
    }
    danses.push_back(std::move(o));
  }
  return danses;
}

}  // namespace

json::object VueProfil(const std::optional<Profil>& p) {
  // Its defaults are what an owner without a profile sees: empty texts and lists, height 0,
  // confirmer_suppression_video true. It must live as long as v, which may refer to it.
  const Profil vide;
  const Profil& v = p ? *p : vide;
  json::array zones;
  for (const ProfilZone& z : v.Zones) {
    zones.push_back(json::object{{"libelle", z.Libelle}, {"quartier", z.Quartier}});
  }
  json::array materiel;
  for (const std::string& m : v.Materiel) { materiel.push_back(json::value(m)); }
  json::object o;
  o["presentation"] = v.Presentation;
  o["genre"] = v.Genre;
  o["taille_cm"] = v.TailleCm;
  o["visibilite_regionale"] = v.VisibiliteRegionale;
  o["zones"] = std::move(zones);
  o["danses"] = VueDanses(p);
  o["materiel"] = std::move(materiel);
  o["confirmer_suppression_video"] = v.ConfirmerSuppressionVideo;
  return o;
}

// The pseudonym comes from the account, not the profile, so it is present even when p is empty.
json::object VueProfilPublic(const std::string& pseudonyme, const std::optional<Profil>& p) {
  json::object o;
  o["pseudonyme"] = pseudonyme;
  o["presentation"] = p ? p->Presentation : std::string();
  o["danses"] = VueDanses(p);
  return o;
}

void HandlersProfil::Mien(Reponse& w, const Requete& r, const Compte& c) {
  auto p = Depot.ProfilDuCompte(r.Ctx(), c.ID);
  if (!p) { return RepondreEchec(w, r, p.error()); }
  WriteJSON(w, 200, VueProfil(*p));
}

void HandlersProfil::Remplacer(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<ProfilReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // The account identifier comes from the guard, not from the body, so callers can replace only
  // their own profile.
  auto profil = ProfilDepuisRequete(c.ID, *req);
  if (!profil) { return WriteRefus(w, profil.error()); }
  if (auto ok = Depot.RemplacerProfil(r.Ctx(), *profil); !ok) {
    return RepondreEchec(w, r, ok.error(), "enregistrement du profil impossible");
  }
  // The view of what was stored, in the store's own order, not of what was sent.
  auto lu = Depot.ProfilDuCompte(r.Ctx(), c.ID);
  // The replacement is already stored by now: a failure here answers with an error but does not
  // undo it.
  if (!lu) { return RepondreEchec(w, r, lu.error()); }
  WriteJSON(w, 200, VueProfil(*lu));
}

void HandlersProfil::Public(Reponse& w, const Requete& r, const Compte&) {
  auto id = IDDeLURL(r, "id", Domaine::Compte);
  // An identifier that IDDeLURL does not accept gets the same answer as an unknown account.
  if (!id) { return WriteErr(w, 404, "profil introuvable"); }
  auto compte = Comptes.CompteParID(r.Ctx(), *id);
  if (!compte) { return RepondreEchec(w, r, compte.error()); }
  if (!*compte) { return WriteErr(w, 404, "profil introuvable"); }
  auto p = Depot.ProfilDuCompte(r.Ctx(), *id);
  if (!p) { return RepondreEchec(w, r, p.error()); }
  WriteJSON(w, 200, VueProfilPublic((*compte)->InitialePublique, *p));
}

// g.Auth supplies the handlers' third argument, the signed-in account, which Public ignores. h is
// bound by pointer and must outlive mux.
void EnregistrerRoutesProfil(Multiplexeur& mux, HandlersProfil& h, Gardes& g) {
  mux.Handle("GET /v0/profil", g.Auth(std::bind_front(&HandlersProfil::Mien, &h)));
  mux.Handle("PUT /v0/profil", g.Auth(std::bind_front(&HandlersProfil::Remplacer, &h)));
  mux.Handle("GET /v0/profils/{id}", g.Auth(std::bind_front(&HandlersProfil::Public, &h)));
}

}  // namespace identite
