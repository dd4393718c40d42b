/*
 * Runs a local HTTP server whose handler logs each request, checks its exact form, then answers in
 * the mode last set through Repondre. That mode, its body and status, the log and the release flag
 * are shared between handler and test, so they are touched only under mu_. A held answer waits on
 * libere_ until Liberer raises the flag.
 */
#include "tests/support/geocodeur_de_test.hpp"

#include <fmt/core.h>

#include <chrono>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"

namespace soutien {

GeocodeurDeTest::GeocodeurDeTest() {
  serveur_ = std::make_unique<ServeurDeTest>([this](Reponse& w, const Requete& r) { servir(w, r); });
}

GeocodeurDeTest::~GeocodeurDeTest() {
  // Release comes before the server is destroyed, so a handler still held in Bloquer mode can
  // return at once rather than sit out its 20 seconds.
  Liberer();
  serveur_.reset();
}

std::string GeocodeurDeTest::Base() const { return fmt::format("http://127.0.0.1:{}", serveur_->Port()); }

void GeocodeurDeTest::Repondre(Mode m, std::string corps, int statut) {
  std::lock_guard v(mu_);
  mode_ = m;
  corps_ = std::move(corps);
  statut_ = statut;
}

void GeocodeurDeTest::Liberer() {
  {
    std::lock_guard v(mu_);
    // Nothing lowers this flag again: once released, later Bloquer requests get their 503 without
    // waiting.
    fini_ = true;
  }
  libere_.notify_all();
}

std::vector<AppelGeocodeur> GeocodeurDeTest::Appels() const {
  std::lock_guard v(mu_);
  return appels_;
}

void GeocodeurDeTest::servir(Reponse& w, const Requete& r) {
  std::unique_lock v(mu_);
  // The whole query string in its order, "+" for spaces and the two fixed parameters last.
  const std::string& qs = r.ChaineRequete;
  // The raw query is tested because decoding would hide the differences:
  // "q=Lyon+3&format=json&limit=1" passes, "q=Lyon%203&format=json&limit=1" does not.
  const bool forme = r.Methode == "GET" && r.Chemin == "/search" && qs.starts_with("q=") &&
                     qs.ends_with("&format=json&limit=1") && qs.find(' ') == std::string::npos &&
                     qs.find("%20") == std::string::npos && r.Corps.empty() &&
                     r.EnTete("User-Agent") == "velkor-api (geocodage des lieux publics)";
  // Logged before the refusal below, so a malformed search still shows up in Appels, with
  // FormeAttendue false.
  appels_.push_back({r.Cible, r.ParametreRequete("q"), std::string(r.EnTete("User-Agent")), forme});
  if (!forme) { return WriteErr(w, 400, "forme de recherche inattendue"); }
  switch (mode_) {
    case Mode::Bloquer:
      // Bounded, so a forgotten release never hangs the suite.
      libere_.wait_for(v, std::chrono::seconds(20), [this] { return fini_; });
      return WriteErr(w, 503, "libéré");
    case Mode::Statut:
      return WriteErr(w, statut_, "échec demandé");
    case Mode::Rediriger:
      return WriteRedirection(w, 302, corps_);
    case Mode::Enorme: {
      // A valid array once whole: only its size may make it fail.
      std::string gros = R"([{"lat":"45.76","lon":"4.83","display_name":")";
      gros.append(2 * 1024 * 1024, 'x');
      gros += R"("}])";
      w.DefinirEnTete("Content-Type", "application/json");
      w.EcrireStatut(200);
      return w.Ecrire(gros);
    }
    case Mode::Corps:
      w.DefinirEnTete("Content-Type", "application/json");
      w.EcrireStatut(200);
      return w.Ecrire(corps_);
  }
}

}  // namespace soutien
