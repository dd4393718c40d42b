// The JPEG and PNG header readers on any bytes, which libFuzzer hands over in a heap buffer of their
// exact size: a read past the end is the sanitizer's finding.
//   - A size is within what each header can hold: 1 to 65535 for JPEG, 1 to 2^31-1 for PNG.
//   - The reader by signature answers what the reader of that format answers.
//   - Only the first bytes count: what reads gives the same size with any bytes after it, and a
//     refusal stays a refusal once its last byte is cut.
//   - In an accepted PNG, changing any one byte of the signature, of IHDR or of its CRC refuses it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/exiger.hpp"
#include "plateforme/image/entetes_image.hpp"

namespace {

using Lecteur = std::expected<plateforme::FormeImage, Erreur> (*)(std::string_view);

bool memeReponse(const std::expected<plateforme::FormeImage, Erreur>& a,
                 const std::expected<plateforme::FormeImage, Erreur>& b) {
  if (a.has_value() != b.has_value()) { return false; }
  return !a || (a->Largeur == b->Largeur && a->Hauteur == b->Hauteur);
}

// The reader over its own copy of the bytes, exactly sized: a prefix is not read through the
// buffer it was cut from.
std::expected<plateforme::FormeImage, Erreur> lireCopie(Lecteur lire, std::string_view octets) {
  auto tampon = std::make_unique<char[]>(octets.size() + (octets.empty() ? 1 : 0));
  std::copy(octets.begin(), octets.end(), tampon.get());
  return lire(std::string_view(tampon.get(), octets.size()));
}

void Verifier(Lecteur lire, std::string_view octets, std::uint32_t plafond) {
  const auto forme = lire(octets);
  if (forme) {
    Exiger(forme->Largeur >= 1 && forme->Largeur <= plafond);
    Exiger(forme->Hauteur >= 1 && forme->Hauteur <= plafond);
    const std::string suite = std::string(octets) + std::string("\xFF\xD9\x00\x89PNG", 7);
    Exiger(memeReponse(lireCopie(lire, suite), forme));
  }
  if (!octets.empty()) {
    const auto coupe = lireCopie(lire, octets.substr(0, octets.size() - 1));
    if (coupe) { Exiger(memeReponse(coupe, forme)); }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
  const auto jpeg = plateforme::FormeJPEG(octets);
  const auto png = plateforme::FormePNG(octets);
  Exiger(!(jpeg && png));  // the two signatures share no first byte
  const auto parSignature = plateforme::FormeDepuisEntete(octets);
  if (jpeg) { Exiger(memeReponse(parSignature, jpeg)); }
  if (png) { Exiger(memeReponse(parSignature, png)); }
  if (!jpeg && !png) { Exiger(!parSignature); }

  Verifier(plateforme::FormeJPEG, octets, 0xFFFFu);
  Verifier(plateforme::FormePNG, octets, 0x7FFFFFFFu);

  if (png) {
    // Signature, IHDR's length, type and 13 bytes, and its CRC: 33 bytes, none of them free.
    std::string abime(octets);
    for (std::size_t i = 0; i < 33; ++i) {
      const char avant = abime[i];
      for (unsigned masque : {0x01u, 0x80u, 0xFFu}) {
        abime[i] = static_cast<char>(avant ^ static_cast<char>(masque));
        Exiger(!plateforme::FormePNG(abime));
      }
      abime[i] = avant;
    }
  }
  return 0;
}
