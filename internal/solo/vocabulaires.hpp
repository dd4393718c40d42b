#pragma once
// The closed vocabularies of the video library, fixed before any request is served.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace solo {

// The lanes an analysis may ask of the job service.
inline constexpr std::array<std::string_view, 4> lanesConnues{"transcript", "moments", "beats", "extrait"};
// Where a deduced capture date came from; the empty text stands for no source.
inline constexpr std::array<std::string_view, 3> sourcesDatePrise{"", "metadonnees", "fichier"};
// Content type to file extension of the object key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> TypesAcceptes{
    {{"video/mp4", ".mp4"}, {"video/webm", ".webm"}, {"video/quicktime", ".mov"}}};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> TypesVignetteAcceptes{
    {{"image/jpeg", ".jpg"}, {"image/webp", ".webp"}}};

template <std::size_t N>
constexpr bool Parmi(const std::array<std::string_view, N>& vocabulaire, std::string_view mot) {
  for (std::string_view v : vocabulaire) {
    if (v == mot) { return true; }
  }
  return false;
}

// The extension of an accepted content type; nothing for any other type.
template <std::size_t N>
constexpr std::optional<std::string_view> ExtensionDe(
    const std::array<std::pair<std::string_view, std::string_view>, N>& types, std::string_view type) {
  for (const auto& [t, extension] : types) {
    if (t == type) { return extension; }
  }
  return std::nullopt;
}

}  // namespace solo
