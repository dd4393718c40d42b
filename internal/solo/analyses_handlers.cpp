/*
 * Serves the analysis routes: what the deployment offers, a new request, a video's list and one
 * job. A request goes from the ownership check to the body, then to a reusable job, the quota, the
 * signed addresses, the job service and last the stored trace; each step can end the answer. The
 * trace ties the job to its account and video, so a later read finds the trace first and asks the
 * service only after. The job service may be absent, in which case asking for or reading a job
 * answers 501 while the list still works from the traces.
 */
#include "internal/solo/analyses_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/analyses_vues.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace {

struct demandeAnalyseReq {
  std::vector<std::string> Lanes{};
  std::string Vocabulaire{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("lanes", &demandeAnalyseReq::Lanes), Champ("vocabulaire", &demandeAnalyseReq::Vocabulaire)};
  }
};

constexpr std::string_view kNonConfiguree = "analyse non configurée sur ce déploiement";
constexpr std::string_view kFacadeMuette = "le service d'analyse ne répond pas — réessaie dans un moment";
constexpr std::string_view kStockageMuet = "le stockage ne répond pas — réessaie dans un moment";
constexpr std::string_view kIntrouvable = "analyse introuvable";

}  // namespace

// Both parts must match: a job the same account holds for another video is turned down too, or
// this video's answer would show the other one's analysis.
bool TraceCompatible(const Analyse& trace, const std::string& compteID, const std::string& videoID) {
  return trace.CompteID == compteID && trace.VideoID == videoID;
}

// Answers without an account and without calling the service: "actif" only says that one is
// configured. The names are sorted in a copy, so the answer's order does not depend on how
// lanesConnues is written.
void HandlersAnalyses::InfosAnalyses(Reponse& w, const Requete&) const {
  std::vector<std::string_view> lanes(lanesConnues.begin(), lanesConnues.end());
  std::sort(lanes.begin(), lanes.end());
  boost::json::array a;
  for (std::string_view l : lanes) { a.emplace_back(l); }
  WriteJSON(w, 200, boost::json::object{{"actif", facade() != nullptr}, {"lanes", std::move(a)}});
}

void HandlersAnalyses::DemanderAnalyse(Reponse& w, const Requete& r, const Compte& c) const {
  auto v = Possedee(r, c, Lecteur);
  if (!v) { return WriteRefus(w, v.error()); }
  FacadeAnalyses* f = facade();
  // Checked after ownership and before the body is read, so a deployment without the service
  // answers 501 even to a malformed request.
  if (f == nullptr) { return WriteErr(w, 501, kNonConfiguree); }
  auto req = DecoderCorps<demandeAnalyseReq>(r);
  if (!req) { return WriteErr(w, 400, "corps illisible"); }
  if (req->Lanes.empty()) { return WriteErr(w, 400, "lanes est requis (transcript, moments, beats, extrait)"); }
  for (const std::string& l : req->Lanes) {
    if (!Parmi(lanesConnues, l)) { return WriteErr(w, 400, "lane inconnue : " + Quoter(l)); }
  }

  // A live job that already covers the lanes is answered again, free of quota.
  if (auto deja = AnalyseDejaFaite(r.Ctx(), Depot, *f, v->ID, req->Lanes)) {
    return WriteJSON(w, 202, AnalyseVue(deja->Trace, deja->Job));
  }
  // Counts the traces already stored, without this request's own: with 2 in the last hour it goes
  // through as the third, with 3 it gets a 429. It runs before any address is signed or job
  // created, so a refusal leaves nothing behind.
  const QuotaAnalyses quota = QuotaDAnalysesAtteint(r.Ctx(), Depot, c.ID, std::chrono::system_clock::now());
  if (quota.Atteint) { return WriteErrCode(w, 429, "quota_analyses", quota.Message); }

  // May be null when no store is configured; both addresses then come back empty, and Creer does
  // not send empty ones.
  MagasinDAnalyse* m = magasin();
  auto source = SourceDAnalyse(r.Ctx(), m, *v);
  if (!source) {
    // The one failure here the client can act on, by waiting for its upload, so it gets a 409 of
    // its own; the others are logged and answered 502.
    if (source.error().est(ErrAnalyseSansOctets)) {
      return WriteErr(w, 409,
                      "cette vidéo n'est pas encore sauvegardée en ligne — elle part dès que tu as du réseau, "
                      "réessaie ensuite");
    }
    Journal("analyse : URL de lecture non signée (vidéo {}) : {}", v->ID, source.error().Message());
    return WriteErr(w, 502, kStockageMuet);
  }
  auto depot = DepotDAnalyse(r.Ctx(), req->Lanes, m, *v);
  if (!depot) {
    Journal("analyse : URL de dépôt d'extrait non signée (vidéo {}) : {}", v->ID, depot.error().Message());
    return WriteErr(w, 502, kStockageMuet);
  }

  // The job comes before its trace because the trace is stored under the identifier the service
  // gives. The vocabulary is trimmed, so one made only of white space becomes empty and is not
  // sent.
  auto job = f->Creer(r.Ctx(), v->ID, req->Lanes, std::string(RognerEspaces(req->Vocabulaire)), *source, *depot);
  if (!job) {
    if (job.error().est(ErrFacadeRefuse)) { return WriteErr(w, 400, "la façade refuse cette demande"); }
    Journal("analyse : création refusée par la façade (vidéo {}) : {}", v->ID, job.error().Message());
    return WriteErr(w, 502, kFacadeMuette);
  }
  // Looked up before storing because the service may return a job it already gave; a known job
  // keeps its first trace, so it is not stored twice.
  auto trace = Depot.AnalyseParID(r.Ctx(), job->ID);
  if (!trace) { return RepondreEchec(w, r, trace.error()); }
  Analyse retenue;
  if (*trace) {
    // The service gave back a job it had already given: the same trace, but only if it is ours.
    if (!TraceCompatible(**trace, c.ID, v->ID)) {
      Journal("analyse : la façade a rendu le job {} déjà tracé pour un autre compte ou une autre vidéo (vidéo {})",
              job->ID, v->ID);
      return WriteErr(w, 502, kFacadeMuette);
    }
    retenue = **trace;
  } else {
    // The origin "personne" is what makes this trace count toward the account's quotas. The
    // creation time is left out here and comes back in the stored trace, which is why the answer
    // is built from `cree`.
    auto cree = Depot.CreerAnalyse(
        r.Ctx(), {.ID = job->ID, .CompteID = c.ID, .VideoID = v->ID, .Lanes = req->Lanes, .Origine = "personne"});
    if (!cree) { return RepondreEchec(w, r, cree.error()); }
    retenue = std::move(*cree);
  }
  WriteJSON(w, 202, AnalyseVue(retenue, *job));
}

void HandlersAnalyses::ListerAnalyses(Reponse& w, const Requete& r, const Compte& c) const {
  auto v = Possedee(r, c, Lecteur);
  if (!v) { return WriteRefus(w, v.error()); }
  RepondreListeEnPages(
      w, r,
      ListeDuDepot(Depot, v->ID, &DepotAnalyses::DebutAnalysesDeVideo, &DepotAnalyses::AnalysesParIDs, &Analyse::ID),
      "analyses", AnalyseEntree);
}

void HandlersAnalyses::ConsulterAnalyse(Reponse& w, const Requete& r, const Compte& c) const {
  auto id = IDEtrangerDeLURL(r, "id", "job");
  auto trace =
      DuCompte(r, c, id, kIntrouvable, [&](const std::string& i) { return Depot.AnalyseParID(r.Ctx(), i); });
  if (!trace) { return WriteRefus(w, trace.error()); }
  // Comes after the ownership check, so an account that does not own the trace gets that refusal
  // whether or not the service is configured.
  FacadeAnalyses* f = facade();
  if (f == nullptr) { return WriteErr(w, 501, kNonConfiguree); }
  auto job = f->Consulter(r.Ctx(), *id);
  if (!job) {
    Journal("analyse : consultation impossible ({}) : {}", *id, job.error().Message());
    return WriteErr(w, 502, kFacadeMuette);
  }
  // `*job` may hold nothing, when the service no longer knows the job: the answer is still a 200,
  // built from the trace.
  WriteJSON(w, 200, AnalyseVue(*trace, *job));
}

// The routes keep the address of `h`, not a copy, so it must outlive the multiplexer. Only the
// first skips g.Auth; the other handlers need the account it passes them.
void EnregistrerRoutesAnalyses(Multiplexeur& mux, const HandlersAnalyses& h, Gardes& g) {
  mux.Handle("GET /v0/analyses", [&h](Reponse& w, const Requete& r) { h.InfosAnalyses(w, r); },
             OptionsRoute{.SansAttente = true});
  mux.Handle("POST /v0/videos/{id}/analyses", g.Auth(std::bind_front(&HandlersAnalyses::DemanderAnalyse, &h)));
  mux.Handle("GET /v0/videos/{id}/analyses", g.Auth(std::bind_front(&HandlersAnalyses::ListerAnalyses, &h)));
  mux.Handle("GET /v0/analyses/{id}", g.Auth(std::bind_front(&HandlersAnalyses::ConsulterAnalyse, &h)));
}

}  // namespace solo
