// The geocoder's answer body, as any service at the configured address may send it: a point comes
// back only when it is on the globe, a refusal always says why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/exiger.hpp"
#include "internal/geocodage/geocodage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view corps(reinterpret_cast<const char*>(donnees), taille);
  auto r = geocodage::LireReponse(corps);
  if (!r) {
    Exiger(r.error().Message().starts_with("géocodeur : "));
  } else if (*r) {
    const Coordonnee& p = **r;
    Exiger(std::isfinite(p.Latitude) && p.Latitude >= -90 && p.Latitude <= 90);
    Exiger(std::isfinite(p.Longitude) && p.Longitude >= -180 && p.Longitude <= 180);
  }
  return 0;
}
