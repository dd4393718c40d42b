#pragma once
// The pixel size written in a JPEG or PNG header. Pure functions over bytes that may come from
// anyone: every read is bounds-checked, and whatever the bytes say, the answer is a size or a
// refusal.
#include <cstdint>
#include <expected>
#include <string_view>

#include "internal/socle/erreur.hpp"

namespace plateforme {

struct FormeImage {
  std::uint32_t Largeur = 0;
  std::uint32_t Hauteur = 0;
};

// SOI, then segments up to the first start of frame (baseline, extended, progressive, lossless,
// arithmetic). Scan data, an end of image or a frame whose height is left to a later DNL segment
// before that refuse; so does a segment that ends past the bytes given.
std::expected<FormeImage, Erreur> FormeJPEG(std::string_view octets);
// Signature, then IHDR as the very first chunk, with its CRC; width and height from 1 to 2^31-1.
std::expected<FormeImage, Erreur> FormePNG(std::string_view octets);
// By signature: JPEG or PNG; any other format (WebP included) is refused.
std::expected<FormeImage, Erreur> FormeDepuisEntete(std::string_view octets);

}  // namespace plateforme
