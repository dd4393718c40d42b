/*
 * Builds and reads back the names under which a video's bytes are stored, and works out which of
 * them to remove when a video or an account is emptied. Object keys go through one helper, where
 * the lane's type table decides both whether a type is accepted and how its key ends. These
 * functions only compute lists and text: removing the objects is left to the caller.
 */
#include "internal/solo/stockage.hpp"

#include <algorithm>

#include "internal/socle/ascii.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace {
// For account "a1", video "v9" and suffix "/travail" the key is "u/a1/v9/travail" followed by the
// type's extension. A type missing from the table gives no key at all, rather than one without an
// extension.
template <std::size_t N>
std::optional<std::string> cle(const std::array<std::pair<std::string_view, std::string_view>, N>& types,
                               std::string_view compteID, std::string_view videoID, std::string_view suffixe,
                               std::string_view type) {
  auto extension = ExtensionDe(types, type);
  if (!extension) { return std::nullopt; }
  std::string k = "u/";
  k.append(compteID).append("/").append(videoID).append(suffixe).append(*extension);
  return k;
}
}  // namespace

std::string CleDeReserve(std::string_view videoID, Voie voie) {
  return std::string(videoID) + (voie == Voie::Vignette ? "/vignette" : "/travail");
}

// Cuts at the first slash and compares all that follows: "v9/travail" gives "v9" and Travail,
// while "v9" and "v9/travail/x" give nothing.
std::optional<std::pair<std::string, Voie>> VoieDeLaCle(std::string_view cle) {
  const std::size_t barre = cle.find('/');
  if (barre == std::string_view::npos) { return std::nullopt; }
  const std::string_view voie = cle.substr(barre + 1);
  if (voie != "travail" && voie != "vignette") { return std::nullopt; }
  return std::pair{std::string(cle.substr(0, barre)), voie == "vignette" ? Voie::Vignette : Voie::Travail};
}

// Cutting comes before trimming, so the space before the semicolon goes too: "Video/MP4 ; x=1"
// gives "video/mp4". Without a semicolon the whole text is kept.
std::string TypeContenuNu(std::string_view brut) {
  // Media types are ASCII: a byte-wise lower case is enough.
  return MinusculesASCII(RognerEspaces(brut.substr(0, brut.find(';'))));
}

std::optional<std::string> CleObjet(std::string_view compteID, std::string_view videoID, std::string_view type) {
  return cle(TypesAcceptes, compteID, videoID, "/travail", type);
}

std::optional<std::string> CleVignette(std::string_view compteID, std::string_view videoID, std::string_view type) {
  return cle(TypesVignetteAcceptes, compteID, videoID, "/vignette", type);
}

std::vector<std::string> ClesDeLaVoie(Voie voie, std::string_view compteID, std::string_view videoID) {
  std::vector<std::string> cles;
  if (voie == Voie::Travail) {
    // The dereference relies on the loop and CleObjet using the same table; pairing it with
    // another lane's table could dereference an empty optional.
    for (const auto& [type, extension] : TypesAcceptes) { cles.push_back(*CleObjet(compteID, videoID, type)); }
  } else {
    for (const auto& [type, extension] : TypesVignetteAcceptes) {
      cles.push_back(*CleVignette(compteID, videoID, type));
    }
  }
  return cles;
}

std::vector<std::string> ClesAVider(const video::Video& v, const std::vector<std::string>& signees) {
  std::vector<std::string> cles;
  auto ajouter = [&cles](const std::string& k) {
    if (std::find(cles.begin(), cles.end(), k) == cles.end()) { cles.push_back(k); }
  };
  for (const std::string& k : signees) { ajouter(k); }
  for (const std::string& k : video::ClesDansLeMagasin(v)) { ajouter(k); }
  const std::vector<std::string> travail = ClesDeLaVoie(Voie::Travail, v.CompteID, v.ID);
  // The excerpt is added only if some collected key is one a working copy can have. A video that
  // only ever had a thumbnail adds none.
  if (std::ranges::any_of(cles, [&](const std::string& k) { return std::ranges::find(travail, k) != travail.end(); })) {
    ajouter(video::CleExtrait(v.CompteID, v.ID));
  }
  return cles;
}

std::vector<std::string> ClesDuCompteAVider(std::string_view compteID, const std::vector<video::Video>& videos) {
  const std::string prefixe = PrefixeDuCompte(compteID);
  std::vector<std::string> cles;
  for (const video::Video& v : videos) {
    for (const std::optional<video::ObjetVideo>* o : {&v.Objet, &v.Vignette}) {
      // An arrived object under the account's prefix is skipped, since listing that prefix finds
      // it.
      if (*o && !(*o)->Cle.empty() && (!(*o)->DeposeLe || !(*o)->Cle.starts_with(prefixe))) {
        cles.push_back((*o)->Cle);
      }
    }
  }
  return cles;
}

// The final slash keeps accounts apart: "u/a1/" is not a prefix of "u/a12/v9/travail".
std::string PrefixeDuCompte(std::string_view compteID) { return "u/" + std::string(compteID) + "/"; }

std::string PrefixeDeLaVideo(std::string_view compteID, std::string_view videoID) {
  return PrefixeDuCompte(compteID) + std::string(videoID) + "/";
}

}  // namespace solo
