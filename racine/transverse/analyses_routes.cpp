/*
 * Serves the analysis routes and the purge of noted orphan objects over the server's depot, job
 * service and object store. The catch-up takes two calls: one lists a batch of videos without an
 * analysis, the other takes one video's id, finds an address for its bytes, creates the job and
 * keeps a record of it. The purge walks the noted keys, taking each out of the store and then out
 * of the list. Service and store come through functions called during the request, so either may
 * be null at that moment.
 */
#include "racine/transverse/analyses_routes.hpp"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/vidage.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/limite_de_lot.hpp"

namespace {

constexpr std::string_view kNonConfiguree = "analyse non configurée sur ce déploiement";
constexpr std::string_view kVideoInconnue = "vidéo inconnue";
// Answers both a job the service refused and a job whose record belongs elsewhere; only the
// journal tells the two apart.
constexpr std::string_view kFacadeMuette = "le service d'analyse ne répond pas";

// The listing searches, and the request creates, with this same set, so a video is listed for the
// lanes it will then be analysed in.
std::vector<std::string> lanesDuRattrapage() {
  return {solo::lanesRattrapageAnalyse.begin(), solo::lanesRattrapageAnalyse.end()};
}

boost::json::array enTableau(const std::vector<std::string>& l) {
  boost::json::array a;
  for (const std::string& x : l) { a.emplace_back(x); }
  return a;
}

// The dancer's group, built once at start-up; the routes hold a share of it.
struct groupeAnalyses {
  // The last lambda captures this and reaches adresses through it, so the group must stay at one
  // address: the handlers of a copy would still point into the first group.
  groupeAnalyses(solo::DepotAnalyses& analyses, solo::DepotLecteur& lecteur,
                 std::function<solo::FacadeAnalyses*()> facade, std::function<solo::MagasinObjets*()> magasin)
      : adresses(std::move(magasin)),
        handlers{analyses, lecteur, std::move(facade), [this]() { return adresses.siArme(); }} {}
  groupeAnalyses(const groupeAnalyses&) = delete;
  groupeAnalyses& operator=(const groupeAnalyses&) = delete;

  magasinDAnalyse adresses;
  solo::HandlersAnalyses handlers;
};

}  // namespace

// Null stands for "no store", which lets a caller test once. The answer holds for that moment
// only, since the two address methods look the store up again.
solo::MagasinDAnalyse* magasinDAnalyse::siArme() { return magasin() != nullptr ? this : nullptr; }

std::expected<std::string, Erreur> magasinDAnalyse::URLDepot(const Contexte& ctx, const std::string& cle,
                                                             const std::string& typeContenu, std::chrono::seconds ttl) {
  // Not assumed from an earlier siArme: without a store the call gives an error instead of going
  // through a null pointer.
  solo::MagasinObjets* m = magasin();
  if (m == nullptr) { return std::unexpected(Erreur("magasin d'objets non configuré")); }
  return m->URLDepot(ctx, cle, typeContenu, ttl);
}

std::expected<std::string, Erreur> magasinDAnalyse::URLLecture(const Contexte& ctx, const std::string& cle,
                                                               std::chrono::seconds ttl) {
  solo::MagasinObjets* m = magasin();
  if (m == nullptr) { return std::unexpected(Erreur("magasin d'objets non configuré")); }
  return m->URLLecture(ctx, cle, ttl);
}

// Only reads: no job starts here. A bad limit is refused before the depot is asked.
void HandlersRattrapageAnalyses::AnalysesAFaire(Reponse& w, const Requete& r, const Compte*) const {
  auto limite = limiteDeLot(r, solo::rattrapageAnalyseLotDefaut, solo::rattrapageAnalyseLotMax);
  if (!limite) { return WriteRefus(w, limite.error()); }
  auto videos = Analyses.VideosSansAnalyse(r.Ctx(), lanesDuRattrapage(), *limite);
  if (!videos) { return RepondreEchec(w, r, videos.error()); }
  // Tested after the read, so a dormant service still reports how many videos that read returned
  // under the batch limit. The function itself is tested first because calling an empty
  // std::function throws.
  if (!Facade || Facade() == nullptr) {
    return WriteJSON(
        w, 200,
        boost::json::object{{"message", "La voie d'analyse n'est pas configurée : aucun job ne peut partir."},
                            {"restantes", videos->size()},
                            {"travaux", boost::json::array()},
                            {"voie", "dormante"}});
  }
  boost::json::array travaux;
  // Seconds over this batch alone: videos of 12 and 30 give 42, an empty batch gives 0.
  double total = 0;
  for (const solo::Video& v : *videos) {
    // The id goes out encoded in the video domain, the form the request route decodes from its
    // URL.
    travaux.push_back(boost::json::object{{"duree_s", v.DureeS},
                                          {"lanes", enTableau(lanesDuRattrapage())},
                                          {"video_id", EncoderID(Domaine::Video, v.ID)}});
    total += v.DureeS;
  }
  WriteJSON(w, 200,
            boost::json::object{{"duree_totale_s", total}, {"lanes", enTableau(lanesDuRattrapage())},
                                {"travaux", std::move(travaux)}});
}

// Whatever can refuse without effect comes before Creer: the service, the id, the video, then the
// address of its bytes. Up to there a refusal leaves neither job nor record.
void HandlersRattrapageAnalyses::DemanderUneAnalyse(Reponse& w, const Requete& r, const Compte*) const {
  solo::FacadeAnalyses* f = Facade ? Facade() : nullptr;
  if (f == nullptr) { return WriteErr(w, 501, kNonConfiguree); }
  auto id = IDDeLURL(r, "id", Domaine::Video);
  if (!id) { return WriteErr(w, 404, kVideoInconnue); }
  auto v = Lecteur.VideoParID(r.Ctx(), *id);
  if (!v) { return RepondreEchec(w, r, v.error()); }
  if (!*v) { return WriteErr(w, 404, kVideoInconnue); }
  const solo::Video& video = **v;
  // A local adapter is enough, since it is used only for the call below, which receives null when
  // there is no store.
  magasinDAnalyse adresses(Magasin);
  auto source = solo::SourceDAnalyse(r.Ctx(), adresses.siArme(), video);
  if (!source) {
    // A video without bytes is a conflict in its own state, hence 409. Other failures are put down
    // to the store: the cause goes to the journal and the caller gets a plain 502.
    if (source.error().est(solo::ErrAnalyseSansOctets)) {
      return WriteErr(w, 409, "cette vidéo n'a pas d'octets dans le magasin — rien à analyser");
    }
    Journal("rattrapage analyse : URL de lecture non signée (vidéo {}) : {}", video.ID, source.error().Message());
    return WriteErr(w, 502, "le stockage ne répond pas");
  }
  const std::vector<std::string> lanes = lanesDuRattrapage();
  auto job = f->Creer(r.Ctx(), video.ID, lanes, video.Danse, *source, "");
  if (!job) {
    Journal("rattrapage analyse : la façade a refusé la vidéo {} : {}", video.ID, job.error().Message());
    return WriteErr(w, 502, kFacadeMuette);
  }
  // The service may hand back a job that is already recorded, so the id is looked up before
  // anything is created; a known job reuses its record.
  auto trace = Analyses.AnalyseParID(r.Ctx(), job->ID);
  if (!trace) { return RepondreEchec(w, r, trace.error()); }
  solo::Analyse retenue;
  if (*trace) {
    // The same job id is not enough: a record of another account or video would otherwise be
    // returned as this one's.
    if (!solo::TraceCompatible(**trace, video.CompteID, video.ID)) {
      Journal("rattrapage analyse : la façade a rendu le job {} déjà tracé pour un autre compte ou une autre vidéo "
              "(vidéo {})",
              job->ID, video.ID);
      return WriteErr(w, 502, kFacadeMuette);
    }
    retenue = **trace;
  } else {
    // The record goes to the video's account, not the caller's, who may be a machine with no
    // account.
    auto cree = Analyses.CreerAnalyse(
        r.Ctx(),
        {.ID = job->ID, .CompteID = video.CompteID, .VideoID = video.ID, .Lanes = lanes, .Origine = "rattrapage"});
    if (!cree) { return RepondreEchec(w, r, cree.error()); }
    retenue = std::move(*cree);
  }
  // The status is the one the service just gave, while lanes and origin come from the record: for
  // a job already recorded they are those kept then, not this request's.
  WriteJSON(w, 202,
            boost::json::object{{"id", retenue.ID},
                                {"lanes", enTableau(retenue.Lanes)},
                                {"origine", retenue.Origine},
                                {"statut", job->Statut},
                                {"video_id", EncoderID(Domaine::Video, video.ID)}});
}

namespace {

// Succeeds only when nothing the note covers was kept back. For a prefix, an interruption is
// reported before any kept key; otherwise the error gives the number kept and details the first
// one, so three kept keys give "3 clé(s) gardée(s), dont" and that key with its reason.
std::expected<void, Erreur> retirerLaNote(const Contexte& ctx, solo::MagasinObjets& m,
                                          const identite::ObjetOrphelin& o) {
  if (!o.Prefixe) { return m.Retirer(ctx, o.Cle); }
  const solo::BilanDuPrefixe bilan = solo::RetirerSousPrefixe(ctx, m, o.Cle, {});
  if (bilan.Interruption) { return std::unexpected(*bilan.Interruption); }
  if (!bilan.Gardees.empty()) {
    const solo::RetraitRefuse& g = bilan.Gardees.front();
    return std::unexpected(
        Erreur(fmt::format("{} clé(s) gardée(s), dont {} : {}", bilan.Gardees.size(), g.Cle, g.Motif)));
  }
  return {};
}

}  // namespace

void HandlersRattrapageAnalyses::PurgerLesOrphelins(Reponse& w, const Requete& r, const Compte&) const {
  auto notes = Orphelins.ObjetsOrphelins(r.Ctx());
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  if (!notes) { return RepondreEchec(w, r, notes.error()); }
  const std::int64_t n = static_cast<std::int64_t>(notes->size());
  // Without a store no note is touched, and restants is the full count. This is a 200, not an
  // error.
  if (magasin == nullptr) {
    return WriteJSON(w, 200,
                     boost::json::object{{"echecs", boost::json::array()},
                                         {"magasin", "dormant"},
                                         {"message", "Le magasin d'objets n'est pas configuré : aucune clé n'a pu être "
                                                     "retirée. La liste reste entière — la purge la reprendra quand la "
                                                     "voie sera rouverte."},
                                         {"purges", 0},
                                         {"restants", n}});
  }
  std::int64_t purges = 0;
  boost::json::array echecs;
  for (const identite::ObjetOrphelin& o : *notes) {
    // The entry goes only after the store let the key go: a failure keeps it for the next purge.
    // A prefix goes once the store has let go of everything it lists there.
    if (auto ok = retirerLaNote(r.Ctx(), *magasin, o); !ok) {
      Journal("⚠ purge : objet {} toujours pas retiré ({}) — il reste noté", o.Cle, ok.error().Message());
      echecs.push_back(boost::json::object{{"cle", o.Cle}, {"erreur", ok.error().Message()}});
      continue;
    }
    // The bytes are gone but the note remains, so the next purge will ask the store for this key
    // again. It counts as a failure, not as purged.
    if (auto ok = Orphelins.SupprimerObjetOrphelin(r.Ctx(), o.Cle); !ok) {
      Journal("⚠ purge : objet {} retiré du magasin mais sa ligne reste ({})", o.Cle, ok.error().Message());
      echecs.push_back(boost::json::object{{"cle", o.Cle}, {"erreur", ok.error().Message()}});
      continue;
    }
    ++purges;
  }
  // Failures outrank successes: with 5 notes, 3 purged and 2 failed, the message is the partial
  // one and restants is 5 - 3 = 2. The last text needs an empty list, as each note ends in one
  // count or the other. Chosen before echecs is moved into the answer, because it reads it.
  std::string_view message = !echecs.empty() ? "Purge partielle : le magasin a refusé certains retraits. Les clés "
                                               "concernées restent notées."
                             : purges > 0   ? "Purge terminée : les octets sont partis du magasin et les clés ne "
                                              "sont plus notées."
                                            : "Rien à purger : la liste était déjà vide.";
  WriteJSON(w, 200,
            boost::json::object{{"echecs", std::move(echecs)},
                                {"magasin", "ouvert"},
                                {"message", message},
                                {"purges", purges},
                                {"restants", n - purges}});
}

// The depot is dereferenced here, so it must be set before registration. The lambdas hold
// references to the server's fields, so the server must outlive the routes.
void enregistrerRoutesAnalyses(Multiplexeur& mux, Serveur& s) {
  // The job service and the store are looked up at each call, never copied: the server's fields
  // are the one truth.
  auto g = std::make_shared<groupeAnalyses>(*s.depot, *s.depot, [&f = s.analyses]() { return f.get(); },
                                            [&m = s.stockage]() { return m.get(); });
  multiplexeurQuiRetient retient(mux, g);
  solo::EnregistrerRoutesAnalyses(retient, g->handlers, s);
}

void enregistrerRoutesRattrapageAnalyses(Multiplexeur& mux, Serveur& s) {
  using H = HandlersRattrapageAnalyses;
  auto h = std::make_shared<const H>(H{*s.depot, *s.depot, *s.depot, [&f = s.analyses]() { return f.get(); },
                                       [&m = s.stockage]() { return m.get(); }});
  // The bound handlers carry only the raw pointer from h.get(). Registration therefore goes
  // through retient, which was given the owning share, and not through mux directly.
  multiplexeurQuiRetient retient(mux, h);
  Multiplexeur& m = retient;
  m.Handle("GET /v0/admin/videos/analyses-a-faire",
           s.requireServiceOuAdmin(std::bind_front(&H::AnalysesAFaire, h.get())));
  m.Handle("POST /v0/admin/videos/{id}/analyse/demander",
           s.requireServiceOuAdmin(std::bind_front(&H::DemanderUneAnalyse, h.get())));
  // Admin alone, unlike the two routes above: the purge takes its account by reference, so a
  // machine caller without one cannot be passed to it.
  m.Handle("POST /v0/admin/objets-orphelins/purger", s.Admin(std::bind_front(&H::PurgerLesOrphelins, h.get())));
  // The four acceptance routes follow here, only when the acceptance mode is on.
}
