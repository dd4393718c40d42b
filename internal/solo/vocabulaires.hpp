#pragma once
// The closed vocabularies of the video library, fixed before any request is served.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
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

// The notebook catalogue: where a teacher's links may point, a sheet's levels, and their bounds.
inline constexpr std::array<std::string_view, 5> plateformesLienProf{"instagram", "youtube", "tiktok", "facebook",
                                                                     "site"};
inline constexpr std::array<std::string_view, 3> niveauxQualification{"debutant", "intermediaire", "avance"};
inline constexpr std::size_t nbMaxLiensProf = 8;       // a merge may leave a survivor with more
inline constexpr std::size_t longueurMaxLienProf = 300;  // bytes of the trimmed address
inline constexpr std::size_t nbMaxProfsParVideo = 10;  // entries of prof_ids as sent
inline constexpr std::size_t nbMaxEtiquettes = 50;     // tags once normalised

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

// The content type a key's extension stands for. Keys are the server's, made from the type the
// record holds, so this is the confirmed type; nothing for a key of no accepted type.
constexpr std::optional<std::string_view> TypeDeLaCle(std::string_view cle) {
  for (const auto& types : {std::span<const std::pair<std::string_view, std::string_view>>(TypesAcceptes),
                            std::span<const std::pair<std::string_view, std::string_view>>(TypesVignetteAcceptes)}) {
    for (const auto& [type, extension] : types) {
      if (cle.ends_with(extension)) { return type; }
    }
  }
  return std::nullopt;
}

}  // namespace solo
