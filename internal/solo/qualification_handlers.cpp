/*
 * Answers the reading and the replacement of a video's qualification sheet. Both handlers first
 * look the video up for the caller; the write then checks the body and resolves each identifier it
 * names, gathering everything in one Qualification before a single store call. A refusal on the
 * way therefore leaves the stored sheet as it was. A successful write is answered from a fresh
 * read, in the same shape as the reading route.
 */
#include "internal/solo/qualification_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// Every key optional: an absent one clears that part of the sheet.
struct qualificationReq {
  std::vector<std::string> ProfIDs{};
  // The course changes name on its way: cours_id arrives in CoursID and is stored as the sheet's
  // EspaceID.
  std::string Niveau{}, LieuPersoID{}, EvenementID{}, CoursID{};
  std::vector<std::string> Etiquettes{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("prof_ids", &qualificationReq::ProfIDs), Champ("niveau", &qualificationReq::Niveau),
                      Champ("lieu_perso_id", &qualificationReq::LieuPersoID),
                      Champ("evenement_id", &qualificationReq::EvenementID),
                      Champ("cours_id", &qualificationReq::CoursID),
                      Champ("etiquettes", &qualificationReq::Etiquettes)};
  }
};

}  // namespace

// A video without a sheet is still answered with 200, since its absence is a value of Quali and
// not an error.
void HandlersQualification::LireLaFiche(Reponse& w, const Requete& r, const Compte& c) {
  auto v = PossedeeAvecFiche(r, c, Depot);
  if (!v) { return WriteRefus(w, v.error()); }
  WriteJSON(w, 200, QualificationVue(v->Fiche.Quali, v->Fiche.Profs));
}

// The new sheet is built from nothing rather than from the old one, so a part the body leaves out
// ends up empty. The first check that fails gives the answer, in the order level, teachers, place,
// event, course, tags.
void HandlersQualification::QualifierLaVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Lecteur);
  if (!v) { return WriteRefus(w, v.error()); }
  auto req = DecoderCorps<qualificationReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Taken exactly: no trimming, no case folding.
  if (!req->Niveau.empty() && !Parmi(niveauxQualification, req->Niveau)) {
    return WriteErr(w, 400, "niveau invalide (debutant|intermediaire|avance)");
  }
  // Counted as sent, empty entries and repeats included.
  if (req->ProfIDs.size() > nbMaxProfsParVideo) { return WriteErr(w, 400, "trop de profs sur une seule vidéo"); }

  // MajLe is left alone here because the store sets it.
  Qualification q{.VideoID = v->ID, .CompteID = c.ID, .Niveau = req->Niveau};
  for (const std::string& brut : req->ProfIDs) {
    if (brut.empty()) { continue; }
    // An identifier that does not decode becomes nullopt without a lookup, and so gets the same
    // 404 as an unknown teacher.
    auto id = DecoderID(Domaine::Prof, brut);
    // Another account's teacher is refused like a missing one.
    std::optional<Prof> p = id ? Carnets.ResoudreProf(r.Ctx(), c.ID, *id) : std::nullopt;
    if (!p) { return WriteErr(w, 404, "prof introuvable"); }
    // Two identifiers that resolve to one survivor give one link.
    if (std::find(q.ProfIDs.begin(), q.ProfIDs.end(), p->ID) == q.ProfIDs.end()) { q.ProfIDs.push_back(p->ID); }
  }
  if (!req->LieuPersoID.empty()) {
    auto id = DecoderID(Domaine::LieuPerso, req->LieuPersoID);
    std::optional<LieuPerso> l = id ? Carnets.ResoudreLieuPerso(r.Ctx(), c.ID, *id) : std::nullopt;
    if (!l) { return WriteErr(w, 404, "lieu introuvable"); }
    // What is kept is the identifier of the record found, which after a merge may differ from the
    // one sent.
    q.LieuPersoID = l->ID;
  }
  if (!req->EvenementID.empty()) {
    auto id = DecoderID(Domaine::Evenement, req->EvenementID);
    std::optional<Evenement> e = id ? Carnets.ResoudreEvenement(r.Ctx(), c.ID, *id) : std::nullopt;
    if (!e) { return WriteErr(w, 404, "événement introuvable"); }
    q.EvenementID = e->ID;
  }
  if (!req->CoursID.empty()) {
    // A course is a label of a space where the caller is an active member; it never goes
    // through merges.
    auto espace = DecoderID(Domaine::Espace, req->CoursID);
    if (!espace) { return WriteErr(w, 404, "cours introuvable"); }
    // A store failure is told apart from a refusal: only the former goes to RepondreEchec, while
    // an account that never joined and one whose status is "parti" or "exclu" both get the 404 of
    // an unknown course.
    auto adhesion = Cercles.AdhesionDe(r.Ctx(), *espace, c.ID);
    if (!adhesion) { return RepondreEchec(w, r, adhesion.error()); }
    if (!*adhesion || (*adhesion)->Statut != "actif") { return WriteErr(w, 404, "cours introuvable"); }
    q.EspaceID = *espace;
  }
  q.Etiquettes = etiquettesNormalisees(req->Etiquettes);
  // Unlike the teachers, tags are counted after normalisation: " Salsa", "salsa" and "" make one
  // tag.
  if (q.Etiquettes.size() > nbMaxEtiquettes) { return WriteErr(w, 400, "trop d'étiquettes sur une seule vidéo"); }
  for (const std::string& e : q.Etiquettes) {
    // The length is measured on the normalised tag, the form that gets stored.
    if (auto refus = TexteTropLong({{"etiquettes", e, BorneLibelle}})) { return WriteErr(w, 400, *refus); }
  }

  if (auto ok = Depot.RemplacerQualification(r.Ctx(), q); !ok) {
    return RepondreEchec(w, r, ok.error(), "qualification impossible");
  }
  // q has neither the teachers' names nor the write time, so the answer needs this read. The
  // replacement has already taken effect, so an error from here on does not mean the old sheet
  // remains.
  auto relue = Depot.VideoAvecFiche(r.Ctx(), v->ID);
  if (!relue) { return RepondreEchec(w, r, relue.error()); }
  // Deleted since: the sheet went with it.
  if (!*relue) { return WriteErr(w, 404, "vidéo introuvable"); }
  // The sheet as stored, with the video's teachers.
  WriteJSON(w, 200, QualificationVue((*relue)->Fiche.Quali, (*relue)->Fiche.Profs));
}

void EnregistrerRoutesQualification(Multiplexeur& mux, HandlersQualification& h, Gardes& g) {
  using H = HandlersQualification;
  // The bound handlers keep the address of h, which must therefore outlive the routes.
  mux.Handle("GET /v0/videos/{id}/qualification", g.Auth(std::bind_front(&H::LireLaFiche, &h)));
  mux.Handle("PUT /v0/videos/{id}/qualification", g.Auth(std::bind_front(&H::QualifierLaVideo, &h)));
}

}  // namespace solo
