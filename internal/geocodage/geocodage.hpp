#pragma once
// The client of a Nominatim-style search service: one free-text query, the first point found.
// Every search is bounded in time and in the size of the answer read; no redirect is followed.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "plateforme/client/http_client.hpp"

namespace geocodage {

// Both the HTTP client's time-out and the deadline put on each search.
inline constexpr std::chrono::seconds Timeout{3};
// The most of an answer that is read.
inline constexpr std::size_t TailleMaxReponse = 1024 * 1024;

class Client {
 public:
  explicit Client(std::string base);

  // Without the password of its user information, if any: the form every log line shows.
  const std::string& Base() const { return baseJournal_; }
  // None when the service finds nothing.
  std::expected<std::optional<Coordonnee>, Erreur> Chercher(const Contexte& ctx, std::string_view requete) const;

 private:
  std::string base_;         // without trailing slash
  std::string baseJournal_;  // the same without the password it may carry, for every log and error
  plateforme::ClientHttp client_;
};

// The raw VELKOR_GEOCODEUR_URL: no client when it is empty once trimmed, and the start-up status text.
std::pair<std::unique_ptr<Client>, std::string> DepuisEnv(std::string_view brut);

// The service's answer body read into its first point: none when it found nothing, an error when
// the body is no list of results or the first one's coordinates are unreadable or off the globe.
std::expected<std::optional<Coordonnee>, Erreur> LireReponse(std::string_view corps);

// The query as a URL query component: spaces as "+", every byte outside the unreserved set encoded.
std::string EchapperRequete(std::string_view texte);

}  // namespace geocodage
