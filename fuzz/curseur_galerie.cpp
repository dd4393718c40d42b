// The gallery's keyset cursor. A first byte chooses: even, the rest is a cursor text as a client
// may send it, decoded under both sorts; odd, the rest describes three videos, whose cursors are
// made and read back and whose positions are ordered.
//   - A text decodes under one sort at most, never with a character outside the URL alphabet; what
//     decodes re-encodes to a text that reads back to the same position under that sort only, and
//     that re-encodes to itself.
//   - A video's cursor reads back to its position to the nanosecond, under its own sort only.
//   - The display order is a strict total order on positions.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "fuzz/exiger.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/galerie.hpp"

namespace {

constexpr std::string_view kTris[] = {"ajout", "prise"};
std::string_view autreTri(std::string_view tri) { return tri == "ajout" ? kTris[1] : kTris[0]; }

bool memePosition(const solo::CurseurGalerie& a, const solo::CurseurGalerie& b) {
  return a.Tri == b.Tri && a.CreeLe == b.CreeLe && a.NonDatee == b.NonDatee && a.DatePrise == b.DatePrise &&
         a.ID == b.ID;
}

// The same key in the order of tri: neither precedes the other.
bool memeCle(std::string_view tri, const solo::CurseurGalerie& a, const solo::CurseurGalerie& b) {
  if (a.ID != b.ID) { return false; }
  if (tri == "ajout") { return a.CreeLe == b.CreeLe; }
  return a.NonDatee == b.NonDatee && (a.NonDatee || a.DatePrise == b.DatePrise);
}

// The video a decoded position stands for, with only what the cursor of its sort reads.
solo::Video videoDe(const solo::CurseurGalerie& c) {
  solo::Video v;
  v.ID = c.ID;
  v.CreeLe = c.CreeLe;
  if (!c.NonDatee) { v.DatePrise = c.DatePrise; }
  return v;
}

bool alphabetURL(std::string_view texte) {
  for (char c : texte) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) { return false; }
  }
  return true;
}

void Lire(std::string_view texte) {
  int lus = 0;
  for (std::string_view tri : kTris) {
    auto c = solo::DecoderCurseur(tri, texte);
    if (!c) {
      Exiger(c.error().est(solo::ErrCurseurIllisible));
      continue;
    }
    ++lus;
    Exiger(alphabetURL(texte) && texte.size() % 4 != 1);
    Exiger(c->Tri == tri);
    Exiger(UUIDCanonique(c->ID).value_or(std::string{}) == c->ID);
    Exiger(!solo::Precede(tri, *c, *c));
    const std::string refait = solo::EncoderCurseur(tri, videoDe(*c));
    auto relu = solo::DecoderCurseur(tri, refait);
    Exiger(relu.has_value() && memePosition(*relu, *c));
    Exiger(!solo::DecoderCurseur(autreTri(tri), refait));
    Exiger(solo::EncoderCurseur(tri, videoDe(*relu)) == refait);
  }
  Exiger(lus <= 1);
}

// Little-endian, whatever is left when the input runs out counts as zero.
struct Octets {
  std::string_view reste;
  std::uint64_t Prendre(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && !reste.empty(); ++i) {
      v |= std::uint64_t{static_cast<unsigned char>(reste[0])} << (8 * i);
      reste.remove_prefix(1);
    }
    return v;
  }
};

// Any instant the stores can hold and RFC 3339 can carry: the clock's whole span but its first and
// last fraction of a second, which no time text reads.
video::Instant instant(Octets& o) {
  using namespace std::chrono;
  constexpr auto premiere = time_point_cast<nanoseconds>(ceil<seconds>(system_clock::time_point::min()));
  constexpr auto derniere = time_point_cast<nanoseconds>(floor<seconds>(system_clock::time_point::max())) -
                            nanoseconds{1};
  // The span is wider than a signed count holds.
  constexpr std::uint64_t etendue = static_cast<std::uint64_t>(derniere.time_since_epoch().count()) -
                                    static_cast<std::uint64_t>(premiere.time_since_epoch().count()) + 1;
  // A small number of distinct instants half the time, so that ties are frequent.
  const std::uint64_t decalage = (o.Prendre(1) & 1) ? o.Prendre(8) % etendue : o.Prendre(1) % 4;
  const std::uint64_t ns = static_cast<std::uint64_t>(premiere.time_since_epoch().count()) + decalage;
  return video::Instant{nanoseconds{static_cast<std::int64_t>(ns)}};
}

solo::Video video(Octets& o) {
  solo::Video v;
  v.CreeLe = instant(o);
  if (o.Prendre(1) & 1) { v.DatePrise = instant(o); }
  // Two bytes of identifier, the rest fixed: identifiers tie often enough to reach the last key.
  v.ID = fmt::format("{:08x}-0000-4000-8000-000000000000", static_cast<std::uint32_t>(o.Prendre(2)) * 0x10001u);
  return v;
}

void Ordonner(std::string_view donnees) {
  Octets o{donnees};
  const solo::Video v[3] = {video(o), video(o), video(o)};
  for (std::string_view tri : kTris) {
    solo::CurseurGalerie p[3];
    for (int i = 0; i < 3; ++i) {
      p[i] = solo::PositionDe(tri, v[i]);
      const std::string texte = solo::EncoderCurseur(tri, v[i]);
      Exiger(alphabetURL(texte));
      auto c = solo::DecoderCurseur(tri, texte);
      Exiger(c.has_value() && memePosition(*c, p[i]));
      Exiger(!solo::DecoderCurseur(autreTri(tri), texte));
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const bool avant = solo::Precede(tri, p[i], p[j]);
        const bool apres = solo::Precede(tri, p[j], p[i]);
        Exiger(!(avant && apres));
        Exiger(avant || apres || memeCle(tri, p[i], p[j]));
        for (int k = 0; k < 3; ++k) {
          if (avant && solo::Precede(tri, p[j], p[k])) { Exiger(solo::Precede(tri, p[i], p[k])); }
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) { return 0; }
  const std::string_view reste(reinterpret_cast<const char*>(donnees + 1), taille - 1);
  if (donnees[0] % 2 == 0) {
    Lire(reste);
  } else {
    Ordonner(reste);
  }
  return 0;
}
