/*
 * Plays a job service whose answers a test scripts while its handler runs on the server's threads.
 * A request is first recorded, then answered according to the current mode; in normal mode it goes
 * on to the token check and to a map of jobs that POST fills and GET reads. One mutex guards the
 * script, the jobs and the recorded calls, so the test may change or read them between requests. A
 * held request waits on a condition variable, which frees that mutex meanwhile.
 */
#include "tests/support/facade_de_test.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"

namespace soutien {

FacadeDeTest::FacadeDeTest(std::string token) : token_(std::move(token)) {
  // Started in the body, once the members are ready, because the handler uses them as soon as a
  // request comes in.
  serveur_ = std::make_unique<ServeurDeTest>([this](Reponse& w, const Requete& r) { servir(w, r); });
}

FacadeDeTest::~FacadeDeTest() {
  // Wakes held requests first, so that stopping the server need not wait for their 20 seconds to
  // run out.
  Liberer();
  serveur_.reset();
}

std::string FacadeDeTest::Base() const { return fmt::format("http://127.0.0.1:{}", serveur_->Port()); }

void FacadeDeTest::Repondre(Mode m, int statut, std::string cibleOuCorps) {
  std::lock_guard v(mu_);
  mode_ = m;
  statut_ = statut;
  cibleOuCorps_ = std::move(cibleOuCorps);
}

void FacadeDeTest::Liberer() {
  {
    std::lock_guard v(mu_);
    // Nothing sets this back to false: after a release, Mode::Bloquer answers 503 at once.
    fini_ = true;
  }
  libere_.notify_all();
}

void FacadeDeTest::ProchainID(std::string id) {
  std::lock_guard v(mu_);
  prochain_ = std::move(id);
}

void FacadeDeTest::DefinirJob(const std::string& id, std::string statut, std::vector<std::string> lanes,
                              std::string resultats, std::string erreur) {
  std::lock_guard v(mu_);
  // Creates the job if it is unknown, with an empty video_id; a known one keeps its own. The other
  // fields are all replaced, so leaving out lanes, results or error empties them.
  Job& j = jobs_[id];
  j.Statut = std::move(statut);
  j.Lanes = std::move(lanes);
  j.Resultats = std::move(resultats);
  j.Erreur = std::move(erreur);
}

void FacadeDeTest::Oublier(const std::string& id) {
  std::lock_guard v(mu_);
  jobs_.erase(id);
}

std::vector<AppelFacade> FacadeDeTest::Appels() const {
  std::lock_guard v(mu_);
  return appels_;
}

int FacadeDeTest::Creations() const {
  std::lock_guard v(mu_);
  int n = 0;
  // Counts POST requests received, including those refused or failed by the current mode.
  for (const AppelFacade& a : appels_) { n += a.Methode == "POST" ? 1 : 0; }
  return n;
}

boost::json::object FacadeDeTest::DerniereCreation() const {
  std::lock_guard v(mu_);
  for (auto it = appels_.rbegin(); it != appels_.rend(); ++it) {
    if (it->Methode == "POST") { return boost::json::parse(it->Corps).as_object(); }
  }
  return {};
}

// Reads a job under the lock its caller holds. "results" and "error" appear only when not empty,
// and Resultats must be valid JSON, since parse throws otherwise.
std::string FacadeDeTest::vue(const std::string& id, const Job& j) const {
  boost::json::array lanes;
  for (const std::string& l : j.Lanes) { lanes.emplace_back(l); }
  boost::json::object o{{"id", id},
                        {"video_id", j.VideoID},
                        {"lanes", std::move(lanes)},
                        {"status", j.Statut},
                        {"created_at", "2026-12-15T08:00:00Z"},
                        {"updated_at", "2026-12-15T08:00:01.5Z"}};
  if (!j.Resultats.empty()) { o["results"] = boost::json::parse(j.Resultats); }
  if (!j.Erreur.empty()) { o["error"] = j.Erreur; }
  return boost::json::serialize(o);
}

void FacadeDeTest::servir(Reponse& w, const Requete& r) {
  std::unique_lock v(mu_);
  // Recorded before any answer is chosen, so a test also sees the calls that were held, redirected
  // or refused.
  appels_.push_back({r.Methode, r.Cible, std::string(r.EnTete("Authorization")), std::string(r.EnTete("Content-Type")),
                     r.Corps});
  switch (mode_) {
    case Mode::Bloquer:
      // Bounded, so a forgotten release never hangs the suite.
      libere_.wait_for(v, std::chrono::seconds(20), [this] { return fini_; });
      return WriteErr(w, 503, "libéré");
    case Mode::Statut:
      return WriteErr(w, statut_, "échec demandé");
    case Mode::Rediriger:
      // 307 makes the client repeat the same method and body. The scripted text is a prefix: the
      // request's own target is added to it.
      return WriteRedirection(w, 307, cibleOuCorps_ + r.Cible);
    case Mode::CorpsBrut:
      w.DefinirEnTete("Content-Type", "application/json");
      w.EcrireStatut(r.Methode == "POST" ? 202 : 200);
      return w.Ecrire(cibleOuCorps_);
    case Mode::Normal:
      break;
  }
  // Checked in normal mode only; the other modes have answered by now whatever the token.
  if (!token_.empty() && r.EnTete("Authorization") != "Bearer " + token_) { return WriteErr(w, 401, "jeton"); }
  const std::string prefixe = "/v0/jobs/";
  if (r.Methode == "POST" && r.Chemin == "/v0/jobs") {
    boost::system::error_code ec;
    boost::json::value corps = boost::json::parse(r.Corps, ec);
    if (ec || !corps.is_object() || !corps.as_object().contains("video_id")) { return WriteErr(w, 400, "demande"); }
    // Without a scripted identifier the counter gives job_00000001, and job_0000000a for the
    // tenth. A scripted one serves once and does not advance the counter.
    std::string id = prochain_ ? *prochain_ : fmt::format("job_{:08x}", ++compteur_);
    prochain_.reset();
    Job& j = jobs_[id];
    j.VideoID = std::string(corps.at("video_id").as_string());
    j.Statut = "pending";
    j.Lanes.clear();
    for (const auto& l : corps.at("lanes").as_array()) { j.Lanes.emplace_back(l.as_string()); }
    w.DefinirEnTete("Content-Type", "application/json");
    w.EcrireStatut(202);
    return w.Ecrire(vue(id, j));
  }
  if (r.Methode == "GET" && r.Chemin.starts_with(prefixe)) {
    // Whatever follows the prefix is taken as the identifier, so a longer path finds no job and
    // gets 404.
    auto it = jobs_.find(r.Chemin.substr(prefixe.size()));
    if (it == jobs_.end()) { return WriteErr(w, 404, "inconnu"); }
    w.DefinirEnTete("Content-Type", "application/json");
    w.EcrireStatut(200);
    return w.Ecrire(vue(it->first, it->second));
  }
  WriteErr(w, 404, "route");
}

}  // namespace soutien
