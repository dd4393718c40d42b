#pragma once
// A fake search service of the Nominatim kind on 127.0.0.1. It answers only the search form the
// server must send (GET /search?q=…&format=json&limit=1 with the server's User-Agent, no body);
// anything else gets 400. On demand it answers a given body, fails with a status, stalls until the
// test ends, redirects, or sends an answer larger than the client may read.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/client_http.hpp"

namespace soutien {

struct AppelGeocodeur {
  std::string Cible{}, Requete{}, UserAgent{};  // Requete: the q parameter, decoded
  bool FormeAttendue = false;
};

class GeocodeurDeTest {
 public:
  enum class Mode { Corps, Statut, Bloquer, Rediriger, Enorme };

  GeocodeurDeTest();
  ~GeocodeurDeTest();
  GeocodeurDeTest(const GeocodeurDeTest&) = delete;
  GeocodeurDeTest& operator=(const GeocodeurDeTest&) = delete;

  std::string Base() const;
  // From now on every search: 200 with `corps`; `statut` with an error body; held until the test
  // ends; 302 to `corps` (an address); 200 with more than 1 MiB of JSON.
  void Repondre(Mode m, std::string corps = "[]", int statut = 503);
  void Liberer();
  std::vector<AppelGeocodeur> Appels() const;

 private:
  void servir(Reponse& w, const Requete& r);

  mutable std::mutex mu_;
  std::condition_variable libere_;
  bool fini_ = false;
  Mode mode_ = Mode::Corps;
  std::string corps_ = "[]";
  int statut_ = 503;
  std::vector<AppelGeocodeur> appels_{};
  std::unique_ptr<ServeurDeTest> serveur_{};  // last: stops before the state goes
};

}  // namespace soutien
