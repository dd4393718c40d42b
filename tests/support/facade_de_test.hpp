#pragma once
// A fake analysis job service on 127.0.0.1, speaking what the server expects of the real one: JSON
// under /v0/jobs, a bearer token, jobs with a status. Written in C++ over our own HTTP layer so
// that a test scripts its answers per call and reads what it received directly, with no process to
// start. It can refuse, fail, stall, redirect or answer with a chosen job on demand.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/client_http.hpp"

namespace soutien {

struct AppelFacade {
  std::string Methode{}, Cible{}, Autorisation{}, TypeContenu{}, Corps{};
};

class FacadeDeTest {
 public:
  enum class Mode { Normal, Statut, Bloquer, Rediriger, CorpsBrut };

  // Without a token, any Authorization is accepted; with one, a request without it gets 401.
  explicit FacadeDeTest(std::string token = "");
  ~FacadeDeTest();
  FacadeDeTest(const FacadeDeTest&) = delete;
  FacadeDeTest& operator=(const FacadeDeTest&) = delete;

  std::string Base() const;
  // From now on every call: answered normally; with `statut` and no job; held until the test ends
  // (or `Liberer`); redirected to `cible`; answered 202 (200 for a GET) with `corps` as it is.
  void Repondre(Mode m, int statut = 500, std::string cibleOuCorps = "");
  void Liberer();

  // The next job made gets this identifier (a reused one included).
  void ProchainID(std::string id);
  // Changes what the service says of a job; Oublier makes it answer 404.
  void DefinirJob(const std::string& id, std::string statut, std::vector<std::string> lanes = {},
                  std::string resultats = "", std::string erreur = "");
  void Oublier(const std::string& id);

  std::vector<AppelFacade> Appels() const;
  int Creations() const;
  // The last create body received, parsed.
  boost::json::object DerniereCreation() const;

 private:
  struct Job {
    std::string VideoID{}, Statut{};
    std::vector<std::string> Lanes{};
    std::string Resultats{}, Erreur{};
  };
  void servir(Reponse& w, const Requete& r);
  std::string vue(const std::string& id, const Job& j) const;

  std::string token_;
  mutable std::mutex mu_;
  std::condition_variable libere_;
  bool fini_ = false;
  Mode mode_ = Mode::Normal;
  int statut_ = 500;
  std::string cibleOuCorps_{};
  std::optional<std::string> prochain_{};
  int compteur_ = 0;
  std::map<std::string, Job> jobs_{};
  std::vector<AppelFacade> appels_{};
  std::unique_ptr<ServeurDeTest> serveur_{};  // last: stops before the state goes
};

}  // namespace soutien
