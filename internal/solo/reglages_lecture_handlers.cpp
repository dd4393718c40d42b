/*
 * Serves the playback settings of explanations: the list of those stored, a write for the account,
 * a teacher or a video, and the values in force on one video. The three writes differ only in how
 * they find their target; poserReglage then decodes, checks and stores the body, and ReglageVue
 * shows the setting it returns. Teacher and video are resolved first, so a refusal about the
 * target comes before any about the body. The effective setting is resolved behind the store's
 * interface and only shaped here.
 */
#include "internal/solo/reglages_lecture_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <string>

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
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// A missing key is the empty value; an empty axis is "herite".
struct reglageReq {
  std::string Saut{}, Vitesse{};
  double VitesseX = 0;

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("saut", &reglageReq::Saut), Champ("vitesse", &reglageReq::Vitesse),
                      Champ("vitesse_x", &reglageReq::VitesseX)};
  }
};

// The zero instant of the time encoding: a setting built for an answer has never been written.
json::value majLeVue(std::chrono::system_clock::time_point t) {
  // Without this test the default time_point, the clock's epoch, would show as a write made in
  // 1970.
  if (t == std::chrono::system_clock::time_point{}) { return json::value("0001-01-01T00:00:00Z"); }
  return json::value(TempsRFC3339(t));
}

// avecFacteur is true for the speed axis alone; the other axis has no "facteur" key at all, rather
// than a null one.
json::object axeVue(const AxeEffectif& a, bool avecFacteur) {
  json::object o;
  if (avecFacteur) { o["facteur"] = a.Facteur; }
  o["origine"] = a.Origine;
  // The origin decides whether the teacher is shown, not whether its fields are filled; both keys
  // stay present, null for any other origin.
  const bool prof = a.Origine == "prof";
  o["prof_id"] = prof ? json::value(EncoderID(Domaine::Prof, a.ProfID)) : json::value(nullptr);
  o["prof_nom"] = prof ? json::value(a.ProfNom) : json::value(nullptr);
  o["valeur"] = a.Valeur;
  return o;
}

// The shared body of the three writes, for the target already resolved: the setting as built, not
// read back (the factor as sent, and no write time), or the refusal to answer.
std::expected<ReglageExplications, Refus> poserReglage(const Requete& r, const Compte& c, DepotReglagesLecture& depot,
                                                       std::string portee, std::string profID, std::string videoID) {
  auto req = DecoderCorps<reglageReq>(r);
  if (!req) { return std::unexpected(Refus{400, "corps JSON invalide"}); }
  // The defaults go in before the vocabulary checks, which would refuse an empty value. A body of
  // {} thus stores "herite" on both axes and a factor of 0.
  if (req->Saut.empty()) { req->Saut = "herite"; }
  if (req->Vitesse.empty()) { req->Vitesse = "herite"; }
  if (!Parmi(sautsValides, req->Saut)) { return std::unexpected(Refus{400, "saut attendu : herite|garder|sauter"}); }
  if (!Parmi(vitessesValides, req->Vitesse)) {
    return std::unexpected(Refus{400, "vitesse attendue : herite|normale|acceleree"});
  }
  // Checked and kept whatever the speed: it only weighs on "acceleree".
  if (req->VitesseX != 0 && !(req->VitesseX >= kVitesseXMin && req->VitesseX <= kVitesseXMax)) {
    // The range is tested through a negation so that a NaN, which fails every comparison, is
    // refused too. 1 and 4 pass, 0.5 and 4.5 do not, and 0 passes as no factor.
    return std::unexpected(Refus{400, "vitesse_x attendue entre 1.0 et 4.0"});
  }
  // The scope and its target are taken as given: the three callers see to it that ProfID is set
  // only for "prof" and VideoID only for "video".
  ReglageExplications reglage{.CompteID = c.ID, .Portee = std::move(portee), .ProfID = std::move(profID),
                              .VideoID = std::move(videoID), .Saut = req->Saut, .Vitesse = req->Vitesse,
                              .VitesseX = req->VitesseX};
  if (auto ok = depot.PoserReglageExplications(r.Ctx(), reglage); !ok) {
    // The store's error is turned into a Refus, so callers have a single kind of failure to
    // answer.
    return std::unexpected(RefusEchec(r, ok.error(), "enregistrement impossible"));
  }
  return reglage;
}

}  // namespace

json::object ReglageVue(const ReglageExplications& r) {
  json::object o;
  o["maj_le"] = majLeVue(r.MajLe);
  o["portee"] = r.Portee;
  o["prof_id"] = EncoderIDOuNil(Domaine::Prof, r.ProfID);
  o["saut"] = r.Saut;
  o["video_id"] = EncoderIDOuNil(Domaine::Video, r.VideoID);
  o["vitesse"] = r.Vitesse;
  // A factor stored beside "normale" or "herite" is shown as well, although the cascade gives it
  // no weight.
  o["vitesse_x"] = r.VitesseX > 0 ? json::value(r.VitesseX) : json::value(nullptr);
  return o;
}

void HandlersReglages::MesReglagesExplications(Reponse& w, const Requete& r, const Compte& c) {
  // The list is drawn in two steps, its start and then the rows by identifier.
  // ReglageExplications::ID links the two, which is why rows carry an ID that ReglageVue leaves
  // out.
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotReglagesLecture::DebutReglagesExplicationsDuCompte,
                                    &DepotReglagesLecture::ReglagesExplicationsParIDs, &ReglageExplications::ID),
                       "reglages", ReglageVue);
}

void HandlersReglages::ReglageGlobal(Reponse& w, const Requete& r, const Compte& c) {
  // The account itself is the target, so there is nothing to resolve and both identifiers stay
  // empty.
  auto pose = poserReglage(r, c, Depot, "global", "", "");
  if (!pose) { return WriteRefus(w, pose.error()); }
  WriteJSON(w, 200, ReglageVue(*pose));
}

void HandlersReglages::ReglageProf(Reponse& w, const Requete& r, const Compte& c) {
  // An absorbed teacher's identifier writes its survivor's setting.
  auto prof = Profs.MienParLURL(r, c);
  if (!prof) { return WriteRefus(w, prof.error()); }
  auto pose = poserReglage(r, c, Depot, "prof", *prof, "");
  if (!pose) { return WriteRefus(w, pose.error()); }
  WriteJSON(w, 200, ReglageVue(*pose));
}

void HandlersReglages::ReglageVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Lecteur);
  if (!v) { return WriteRefus(w, v.error()); }
  auto pose = poserReglage(r, c, Depot, "video", "", v->ID);
  if (!pose) { return WriteRefus(w, pose.error()); }
  WriteJSON(w, 200, ReglageVue(*pose));
}

// Each axis has a value even when no setting is stored: "garder" for one, "normale" at factor 1
// for the other, both with the origin "defaut".
void HandlersReglages::ReglageEffectif(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Lecteur);
  if (!v) { return WriteRefus(w, v.error()); }
  auto effectif = Depot.ReglageExplicationsEffectif(r.Ctx(), c.ID, v->ID);
  if (!effectif) { return RepondreEchec(w, r, effectif.error()); }
  WriteJSON(w, 200,
            json::object{{"saut", axeVue(effectif->Saut, false)}, {"vitesse", axeVue(effectif->Vitesse, true)}});
}

void EnregistrerRoutesReglagesLecture(Multiplexeur& mux, HandlersReglages& h, Gardes& g) {
  using H = HandlersReglages;
  // The handlers are bound to the address of h, so h must live as long as the routes do.
  mux.Handle("GET /v0/explications/reglages", g.Auth(std::bind_front(&H::MesReglagesExplications, &h)));
  mux.Handle("PUT /v0/explications/reglages", g.Auth(std::bind_front(&H::ReglageGlobal, &h)));
  mux.Handle("PUT /v0/profs/{id}/explications", g.Auth(std::bind_front(&H::ReglageProf, &h)));
  mux.Handle("PUT /v0/videos/{id}/explications", g.Auth(std::bind_front(&H::ReglageVideo, &h)));
  mux.Handle("GET /v0/videos/{id}/explications/effectif", g.Auth(std::bind_front(&H::ReglageEffectif, &h)));
}

}  // namespace solo
