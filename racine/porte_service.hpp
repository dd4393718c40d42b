#pragma once
// The service gate: outside workers (thumbnail and analysis catch-up, the place geocoder) prove
// themselves with one shared bearer secret. A closed gate is an absent value and proves nothing.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/http_fwd.hpp"
#include "racine/config.hpp"

inline constexpr std::size_t kLongueurMinSecretService = 24;  // bytes

struct PorteService {
  std::string secret{};
};

// The gate (armed only with a secret of at least 24 bytes after trimming) and the description
// start-up logs. A too short secret logs its own warning, with its length, never its value.
std::pair<std::shared_ptr<const PorteService>, std::string> porteServiceDepuisEnv(const Environnement& env);

// "Authorization: Bearer <secret>": the first such header, exactly two fields, the scheme in any
// letter case, the token compared in constant time. False for an absent gate.
bool prouve(const PorteService* porte, const Requete& r);
// The same proof against any secret (the import gate's too).
bool prouveBearer(std::string_view secret, const Requete& r);
// The same proof on the value of an "Authorization" header.
bool prouveBearer(std::string_view secret, std::string_view authorization);
