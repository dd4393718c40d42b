/*
 * Talks to the analysis job service over HTTP and turns its JSON answers into solo::JobFacade
 * values. At start-up armerAnalyses reads the environment through configurerAnalyses and gives
 * back a client, a warning line without a client, or nothing at all. Creer posts a job and
 * Consulter reads one back; both send the headers of entetes, pass the body through lireJob, then
 * check that the job's identity fits the request. Transport failures, unexpected statuses and
 * unreadable bodies come back as an Erreur.
 */
#include "racine/transverse/facade_analyses.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <fmt/core.h>

#include <chrono>
#include <utility>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"

namespace {

// The job as the service writes it.
struct jobJSON {
  std::string ID{}, VideoID{};
  std::vector<std::string> Lanes{};
  std::string Statut{};
  std::optional<std::chrono::system_clock::time_point> CreeLe{}, MajLe{};
  // Kept as a raw JSON value because lireJob only passes it on as text, whatever its shape.
  boost::json::value Resultats{};
  std::string Erreur{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("id", &jobJSON::ID),           Champ("video_id", &jobJSON::VideoID),
                      Champ("lanes", &jobJSON::Lanes),     Champ("status", &jobJSON::Statut),
                      Champ("created_at", &jobJSON::CreeLe), Champ("updated_at", &jobJSON::MajLe),
                      Champ("results", &jobJSON::Resultats), Champ("error", &jobJSON::Erreur)};
  }
};

// Returns the std::unexpected itself, which converts to both result types used here, the plain job
// and the optional one.
std::unexpected<Erreur> illisible(std::string_view cause) {
  return std::unexpected(Erreur(fmt::format("réponse de la façade illisible : {}", cause)));
}

// Checks only that the body decodes; whether the job is the expected one is left to Creer and
// Consulter, which know what they asked for.
std::expected<solo::JobFacade, Erreur> lireJob(const std::string& corps) {
  auto lu = DecoderJSON<jobJSON>(corps);
  if (!lu) { return illisible(lu.error().Description); }
  solo::JobFacade j{.ID = std::move(lu->ID),
                    .VideoID = std::move(lu->VideoID),
                    .Lanes = std::move(lu->Lanes),
                    .Statut = std::move(lu->Statut),
                    .CreeLe = lu->CreeLe,
                    .MajLe = lu->MajLe,
                    .Erreur = std::move(lu->Erreur)};
  // A null value leaves Resultats at its default instead of storing the text "null".
  if (!lu->Resultats.is_null()) { j.Resultats = EncoderJSON(lu->Resultats); }
  return j;
}

std::unexpected<Erreur> injoignable(const Erreur& cause) {
  return std::unexpected(Erreur(fmt::format("façade injoignable : {}", cause.Message())));
}

}  // namespace

facadeHTTP::facadeHTTP(std::string base, std::string token, plateforme::ParametresHttp p)
    : base_(std::move(base)), token_(std::move(token)), client_(p) {}

// Static because it is the constructor's default argument, evaluated before any object exists.
plateforme::ParametresHttp facadeHTTP::parametresParDefaut() {
  plateforme::ParametresHttp p;
  p.DelaiTotal = std::chrono::seconds(10);
  return p;
}

plateforme::ChampsHttp facadeHTTP::entetes() const {
  // Without a token no header is sent at all, rather than a "Bearer" with nothing after it.
  if (token_.empty()) { return {}; }
  return {{"Authorization", "Bearer " + token_}};
}

std::expected<solo::JobFacade, Erreur> facadeHTTP::Creer(const Contexte& ctx, const std::string& videoID,
                                                         const std::vector<std::string>& lanes,
                                                         const std::string& vocabulaire, const std::string& sourceURL,
                                                         const std::string& depotURL) {
  boost::json::array l;
  for (const std::string& x : lanes) { l.emplace_back(x); }
  boost::json::object corps{{"video_id", videoID}, {"lanes", std::move(l)}};
  // The three optional texts are left out when empty, so the service sees a missing key and not an
  // empty string.
  if (!vocabulaire.empty()) { corps["vocabulaire"] = vocabulaire; }
  if (!sourceURL.empty()) { corps["source_url"] = sourceURL; }
  if (!depotURL.empty()) { corps["depot_url"] = depotURL; }
  auto r = client_.PostJSON(ctx, base_ + "/v0/jobs", EncoderJSON(corps), entetes());
  if (!r) { return injoignable(r.error()); }
  // A refusal has its own error value, so a caller can tell it from the other statuses, which
  // differ only by the number in their message.
  if (r->Statut == 400) { return std::unexpected(Erreur(solo::ErrFacadeRefuse)); }
  if (r->Statut != 200 && r->Statut != 202) {
    return std::unexpected(Erreur(fmt::format("façade : statut {}", r->Statut)));
  }
  auto job = lireJob(r->Corps);
  if (!job) { return std::unexpected(job.error()); }
  // The identifier is stored, put in paths and shown: only the service's own form is taken.
  if (!IDEtranger(job->ID, "job")) { return illisible(fmt::format("identifiant de job invalide {}", Quoter(job->ID))); }
  // An answer that names no video is accepted; one that names another video is not.
  if (!job->VideoID.empty() && job->VideoID != videoID) { return illisible("job d'une autre vidéo"); }
  return job;
}

std::expected<std::optional<solo::JobFacade>, Erreur> facadeHTTP::Consulter(const Contexte& ctx,
                                                                            const std::string& id) {
  auto r = client_.Get(ctx, base_ + "/v0/jobs/" + EncoderComposant(id), entetes());
  if (!r) { return injoignable(r.error()); }
  // An unknown job is an ordinary answer: an empty optional, distinct from the error of a failing
  // service.
  if (r->Statut == 404) { return std::nullopt; }
  if (r->Statut != 200) { return std::unexpected(Erreur(fmt::format("façade : statut {}", r->Statut))); }
  auto job = lireJob(r->Corps);
  if (!job) { return std::unexpected(job.error()); }
  // The answer describes the job asked for, or it is not taken for it.
  if (job->ID.empty()) { job->ID = id; }
  if (job->ID != id) { return illisible("job d'un autre identifiant"); }
  return std::optional<solo::JobFacade>(std::move(*job));
}

std::expected<std::unique_ptr<facadeHTTP>, Erreur> configurerAnalyses(const Environnement& env) {
  // Trimmed first, so a value made only of spaces counts as unset.
  const std::string brut(RognerEspaces(env("VELKOR_JOBS_URL")));
  if (brut.empty()) { return nullptr; }
  auto u = boost::urls::parse_uri(brut);
  if (!u || !u->has_scheme() || u->host().empty()) {
    return std::unexpected(
        Erreur(fmt::format("VELKOR_JOBS_URL illisible ({}) : attendu http(s)://hôte", Quoter(brut))));
  }
  // The parsed form serves only the check; the base is the text itself. Its final slashes go
  // because each path starts with one: a base ending in "/api//" becomes "/api", and Creer posts
  // to "/api/v0/jobs".
  std::string base = brut;
  while (!base.empty() && base.back() == '/') { base.pop_back(); }
  return std::make_unique<facadeHTTP>(std::move(base), std::string(RognerEspaces(env("VELKOR_JOBS_TOKEN"))));
}

// A bad address does not stop start-up: the error becomes the logged line and the client stays
// null.
AnalysesArmees armerAnalyses(const Environnement& env) {
  auto f = configurerAnalyses(env);
  if (!f) {
    return {nullptr,
            fmt::format("⚠ façade d'analyse mal configurée ({}) — voie d'analyse fermée", f.error().Message())};
  }
  if (!*f) { return {}; }
  return {std::move(*f), "façade d'analyse (velkor-jobs) active"};
}
