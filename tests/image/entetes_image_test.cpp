// The JPEG and PNG header readers on files written by real encoders, on every truncation of them,
// and on hostile headers. Inputs are copied into buffers of their exact size, so that a read one
// byte too far is caught by the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plateforme/image/entetes_image.hpp"

namespace {

using plateforme::FormeDepuisEntete;
using plateforme::FormeImage;

std::string fixture(const std::string& nom) {
  std::ifstream f(std::string(VELKOR_SOURCE) + "/tests/image/fixtures/" + nom, std::ios::binary);
  EXPECT_TRUE(f) << nom;
  return {std::istreambuf_iterator<char>(f), {}};
}

// The reader sees exactly these bytes on the heap, nothing after them.
std::expected<FormeImage, Erreur> lire(const std::string& octets) {
  auto tampon = std::make_unique<char[]>(octets.size() + (octets.empty() ? 1 : 0));
  std::copy(octets.begin(), octets.end(), tampon.get());
  return FormeDepuisEntete(std::string_view(tampon.get(), octets.size()));
}

struct Fichier {
  const char* nom;
  std::uint32_t largeur, hauteur;
};

// Baseline and progressive frames, application and comment segments before the frame, a restart
// interval, grey levels; PNG in RGB, RGBA with a text chunk after IHDR, a palette, 16-bit grey.
const std::vector<Fichier> kFichiers{
    {"base_320x180.jpg", 320, 180},       {"progressif_201x317.jpg", 201, 317},
    {"exif_com_64x48.jpg", 64, 48},       {"gris_redemarrage_33x17.jpg", 33, 17},
    {"rvb_160x90.png", 160, 90},          {"texte_rvba_7x300.png", 7, 300},
    {"palette_1x1.png", 1, 1},            {"gris16_1000x2.png", 1000, 2},
};

TEST(EntetesImage, LesFichiersDEncodeursReelsDonnentLeurTaille) {
  for (const Fichier& f : kFichiers) {
    auto forme = lire(fixture(f.nom));
    ASSERT_TRUE(forme) << f.nom << " : " << forme.error().Message();
    EXPECT_EQ(forme->Largeur, f.largeur) << f.nom;
    EXPECT_EQ(forme->Hauteur, f.hauteur) << f.nom;
  }
}

// Every prefix of every file: a refusal until the header is whole, the right size from then on.
TEST(EntetesImage, ChaqueTroncatureEstRefuseeOuDonneLaBonneTaille) {
  for (const Fichier& f : kFichiers) {
    const std::string octets = fixture(f.nom);
    bool lu = false;
    for (std::size_t n = 0; n <= octets.size(); ++n) {
      auto forme = lire(octets.substr(0, n));
      if (forme) {
        EXPECT_EQ(forme->Largeur, f.largeur) << f.nom << " coupé à " << n;
        EXPECT_EQ(forme->Hauteur, f.hauteur) << f.nom << " coupé à " << n;
      } else {
        EXPECT_FALSE(lu) << f.nom << " : lu à une longueur plus courte, refusé à " << n;
      }
      lu = lu || forme.has_value();
    }
    EXPECT_TRUE(lu) << f.nom;
  }
}

std::string octets(std::initializer_list<int> l) {
  std::string s;
  for (int b : l) { s.push_back(static_cast<char>(b)); }
  return s;
}

// A PNG made of the signature and the given chunks, each with its right CRC unless told.
std::string chunk(const std::string& type, const std::string& donnees) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char x : type + donnees) {
    c ^= static_cast<unsigned char>(x);
    for (int k = 0; k < 8; ++k) { c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }
  }
  c ^= 0xFFFFFFFFu;
  auto be32 = [](std::uint32_t v) {
    return octets({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
  };
  return be32(static_cast<std::uint32_t>(donnees.size())) + type + donnees + be32(c);
}
std::string ihdr(std::uint32_t l, std::uint32_t h, int profondeur = 8, int type = 2) {
  auto be32 = [](std::uint32_t v) {
    return octets({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
  };
  return be32(l) + be32(h) + octets({profondeur, type, 0, 0, 0});
}
const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

TEST(EntetesImage, UnBlocAvantIHDREstRefuseUnBlocApresEstLu) {
  const std::string texte = chunk("tEXt", std::string("Comment\0x", 9));
  EXPECT_FALSE(lire(kSignature + texte + chunk("IHDR", ihdr(5, 6))));
  auto apres = lire(kSignature + chunk("IHDR", ihdr(5, 6)) + texte);
  ASSERT_TRUE(apres);
  EXPECT_EQ(apres->Largeur, 5u);
  EXPECT_EQ(apres->Hauteur, 6u);
  // The real file with the same chunk moved before IHDR.
  const std::string vrai = fixture("rvb_160x90.png");
  EXPECT_FALSE(lire(vrai.substr(0, 8) + texte + vrai.substr(8)));
}

TEST(EntetesImage, LesEntetesHostilesSontRefuses) {
  const std::string soi = octets({0xFF, 0xD8});
  // A frame segment: length 17, precision 8, height, width, three components.
  auto sof = [](int marqueur, int h, int l, int longueur = 17) {
    return octets({0xFF, marqueur, longueur >> 8, longueur & 0xFF, 8, h >> 8, h & 0xFF, l >> 8, l & 0xFF, 3, 1, 0x22, 0,
                   2, 0x11, 1, 3, 0x11, 1});
  };
  struct Cas {
    const char* quoi;
    std::string octets;
  };
  std::string ihdrFaux = chunk("IHDR", ihdr(5, 6));
  ihdrFaux[ihdrFaux.size() - 1] ^= 1;
  std::string ihdr14 = chunk("IHDR", ihdr(5, 6) + "x");
  const std::vector<Cas> cas{
      {"vide", ""},
      {"un octet", octets({0xFF})},
      {"SOI seul", soi},
      {"segment de longueur nulle", soi + octets({0xFF, 0xE0, 0, 0}) + sof(0xC0, 10, 10)},
      {"segment de longueur un", soi + octets({0xFF, 0xE0, 0, 1}) + sof(0xC0, 10, 10)},
      {"longueur au-delà de la fin", soi + octets({0xFF, 0xE1, 0xFF, 0xFF, 0, 0, 0})},
      {"longueur jusqu'à un octet près", soi + octets({0xFF, 0xE1, 0, 6, 1, 2, 3})},
      {"trame plus courte que ses champs", soi + octets({0xFF, 0xC0, 0, 7, 8, 0, 10, 0, 10})},
      {"hauteur renvoyée à DNL", soi + sof(0xC0, 0, 10)},
      {"largeur nulle", soi + sof(0xC2, 10, 0)},
      {"balayage avant la trame", soi + octets({0xFF, 0xDA, 0, 2}) + sof(0xC0, 10, 10)},
      {"fin d'image avant la trame", soi + octets({0xFF, 0xD9}) + sof(0xC0, 10, 10)},
      {"octet hors segment", soi + octets({0x00}) + sof(0xC0, 10, 10)},
      {"bourrage jusqu'au bout", soi + std::string(1000, '\xFF')},
      {"table de Huffman prise pour une trame", soi + octets({0xFF, 0xC4, 0, 4, 0, 0})},
      {"PNG signature seule", kSignature},
      {"PNG IHDR coupé", kSignature + chunk("IHDR", ihdr(5, 6)).substr(0, 20)},
      {"PNG IHDR de 14 octets", kSignature + ihdr14},
      {"PNG IHDR de longueur énorme", kSignature + octets({0xFF, 0xFF, 0xFF, 0xFF}) + "IHDR" + ihdr(5, 6)},
      {"PNG somme de contrôle fausse", kSignature + ihdrFaux},
      {"PNG largeur nulle", kSignature + chunk("IHDR", ihdr(0, 6))},
      {"PNG hauteur au-delà de 2^31-1", kSignature + chunk("IHDR", ihdr(5, 0x80000000u))},
      {"PNG largeur de 2^32-1", kSignature + chunk("IHDR", ihdr(0xFFFFFFFFu, 6))},
      {"PNG palette en 16 bits", kSignature + chunk("IHDR", ihdr(5, 6, 16, 3))},
      {"PNG type de couleur inconnu", kSignature + chunk("IHDR", ihdr(5, 6, 8, 5))},
      {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(24, '\0')},
      {"GIF", std::string("GIF89a\x05\0\x06\0", 10)},
  };
  for (const Cas& c : cas) { EXPECT_FALSE(lire(c.octets)) << c.quoi; }
  // The largest sizes a header can hold are read as they are: bounds are the caller's.
  auto grand = lire(soi + sof(0xC1, 0xFFFF, 0xFFFF));
  ASSERT_TRUE(grand);
  EXPECT_EQ(grand->Largeur, 65535u);
  auto png = lire(kSignature + chunk("IHDR", ihdr(0x7FFFFFFFu, 1)));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Largeur, 0x7FFFFFFFu);
}

// Random damage to the real files' first bytes: whatever comes back, nothing reads out of bounds.
TEST(EntetesImage, DesOctetsAbimesAuHasardNeFontJamaisLireHorsDesBornes) {
  std::mt19937 alea(20261215);
  for (const Fichier& f : kFichiers) {
    const std::string intact = fixture(f.nom);
    for (int essai = 0; essai < 3000; ++essai) {
      std::string abime = intact.substr(0, std::min<std::size_t>(intact.size(), 700));
      const int coups = 1 + static_cast<int>(alea() % 6);
      for (int k = 0; k < coups; ++k) {
        abime[alea() % std::min<std::size_t>(abime.size(), 200)] = static_cast<char>(alea() & 0xFF);
      }
      abime.resize(alea() % (abime.size() + 1));
      auto forme = lire(abime);
      if (forme) {
        EXPECT_GT(forme->Largeur, 0u);
        EXPECT_GT(forme->Hauteur, 0u);
      }
    }
  }
}

}  // namespace
