/*
 * Arms the service gate from the environment and checks bearer secrets. The prouve and
 * prouveBearer overloads all end in the last one, which splits the header value into fields and
 * compares the second with the secret.
 */
#include "racine/porte_service.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "internal/socle/ascii.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"

namespace {

// The value cut at runs of Unicode white space, empty fields dropped.
std::vector<std::string_view> champsDe(std::string_view s) {
  std::vector<std::string_view> champs;
  std::size_t debut = 0;
  bool dansChamp = false;
  // For "Bearer  abc", the first space closes "Bearer", the second adds nothing, debut moves to 8
  // and the end of the text closes "abc".
  for (std::size_t i = 0; i < s.size();) {
    const PointDeCode pc = LirePointDeCode(s, i);
    // An invalid sequence counts as field text, never as a separator.
    const bool espace = pc.Valide && EspaceUnicode(pc.Valeur);
    if (espace && dansChamp) { champs.push_back(s.substr(debut, i - debut)); }
    if (!espace && !dansChamp) { debut = i; }
    dansChamp = !espace;
    i += pc.Octets;
  }
  if (dansChamp) { champs.push_back(s.substr(debut)); }
  return champs;
}

}  // namespace

std::pair<std::shared_ptr<const PorteService>, std::string> porteServiceDepuisEnv(const Environnement& env) {
  const std::string secret(RognerEspaces(env("VELKOR_SERVICE_TOKEN")));
  if (secret.empty()) { return {nullptr, "fermée (VELKOR_SERVICE_TOKEN absent)"}; }
  // The size is measured after trimming, so surrounding blanks do not help reach the minimum.
  if (secret.size() < kLongueurMinSecretService) {
    Journal("⚠ VELKOR_SERVICE_TOKEN trop court ({} caractères, {} minimum) — porte de service NON armée",
            secret.size(), kLongueurMinSecretService);
    return {nullptr, "fermée (secret trop court)"};
  }
  return {std::make_shared<const PorteService>(PorteService{secret}), "armée"};
}

bool prouve(const PorteService* porte, const Requete& r) {
  if (porte == nullptr) { return false; }
  return prouveBearer(porte->secret, r);
}

bool prouveBearer(std::string_view secret, const Requete& r) { return prouveBearer(secret, r.EnTete("Authorization")); }

bool prouveBearer(std::string_view secret, std::string_view authorization) {
  const auto champs = champsDe(authorization);
  // The count is tested first, so indexing is in range: an empty value gives no field, "Bearer"
  // one, "Bearer a b" three, and all are refused.
  if (champs.size() != 2 || !EgalSansCasse(champs[0], "bearer")) { return false; }
  return EgalEnTempsConstant(champs[1], secret);
}
