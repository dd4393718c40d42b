// The gallery's cursor codec and the rules both stores share: what a cursor carries, what it
// refuses, the sort a filter implies and the page size.
#include "internal/solo/galerie.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/solo/galerie_handlers.hpp"

namespace {

using solo::CurseurGalerie;
using solo::FiltreGalerie;
using solo::Video;

video::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }
// Encodes a hand-written cursor text the way real cursors are, so the tests can forge fields one
// at a time.
std::string b64(std::string_view texte) { return EncoderBase64(texte, Base64::URLSansRemplissage); }

constexpr const char* kUUID = "0e3c4f1a-9b7d-4c2e-8f6a-5d4b3c2a1f0e";

// Pins the cursor's exact text, since clients send back cursors they received earlier. Under
// `ajout` the fields are `a`, the creation time and the identifier; under `prise` they are `p`, an
// undated flag, the date and the identifier.
TEST(CurseurGalerie, LeTexteEstCeluiQueLesClientsOntDejaEnMain) {
  Video v;
  v.ID = kUUID;
  v.CreeLe = T("2026-03-12T19:00:00.120Z");
  const std::string id = EncoderID(Domaine::Video, kUUID);
  // Trailing zeros of the fraction are dropped: .120 is written .12.
  EXPECT_EQ(solo::EncoderCurseur("ajout", v), b64("a|2026-03-12T19:00:00.12Z|" + id));
  // Without a capture date the flag is 1 and a dash holds the date's place.
  EXPECT_EQ(solo::EncoderCurseur("prise", v), b64("p|1|-|" + id));
  // The two-hour offset is normalised to UTC on writing, so 10:00+02:00 appears as 08:00Z.
  v.DatePrise = T("2025-07-01T10:00:00+02:00");
  EXPECT_EQ(solo::EncoderCurseur("prise", v), b64("p|0|2025-07-01T08:00:00Z|" + id));
  EXPECT_EQ(solo::EncoderCurseur("prise", v).find('='), std::string::npos);
}

// Both dates have a digit in the ninth decimal, which rounding to micro- or milliseconds would
// lose. A cursor that lost it could skip or repeat a video next to the page boundary.
TEST(CurseurGalerie, UnCurseurRelitLaPositionDeSaVideoAuNanosecondePres) {
  Video v;
  v.ID = kUUID;
  v.CreeLe = T("2026-03-12T19:00:00.123456789Z");
  v.DatePrise = T("2025-07-01T08:00:00.000000001Z");
  for (const char* tri : {"ajout", "prise"}) {
    auto c = solo::DecoderCurseur(tri, solo::EncoderCurseur(tri, v));
    ASSERT_TRUE(c) << tri;
    // The expectation comes from PositionDe rather than from the video, because a cursor only
    // carries its own sort's fields. A `prise` cursor has no creation time to read back, for
    // example.
    const CurseurGalerie attendu = solo::PositionDe(tri, v);
    EXPECT_EQ(c->Tri, tri);
    EXPECT_EQ(c->ID, kUUID);
    EXPECT_EQ(c->CreeLe, attendu.CreeLe);
    EXPECT_EQ(c->NonDatee, attendu.NonDatee);
    EXPECT_EQ(c->DatePrise, attendu.DatePrise);
  }
}

// PostgreSQL's 'infinity' and '-infinity' reach a record as the clock's two ends: a page that ends
// on such a video must hand out a cursor that reads back, in its place of the order.
TEST(CurseurGalerie, LesDatesInfiniesSeRelisentEtGardentLeurRang) {
  using Horloge = std::chrono::system_clock;
  const video::Instant ordinaire = T("2026-03-12T19:00:00Z");
  for (const video::Instant t : {Horloge::time_point::max(), Horloge::time_point::min()}) {
    Video v;
    v.ID = kUUID;
    v.CreeLe = t;
    v.DatePrise = t;
    for (const char* tri : {"ajout", "prise"}) {
      const std::string texte = solo::EncoderCurseur(tri, v);
      auto c = solo::DecoderCurseur(tri, texte);
      // On failure the message shows the decoded text, which is readable where the encoded cursor
      // is not.
      ASSERT_TRUE(c) << tri << " " << *DecoderBase64(texte, Base64::URLSansRemplissage);
      const CurseurGalerie attendu = solo::PositionDe(tri, v);
      EXPECT_EQ(c->CreeLe, attendu.CreeLe) << tri;
      EXPECT_EQ(c->NonDatee, attendu.NonDatee) << tri;
      EXPECT_EQ(c->DatePrise, attendu.DatePrise) << tri;
      // Has the same identifier as the first video, so the dates alone decide which one precedes.
      Video autre;
      autre.ID = kUUID;
      autre.CreeLe = ordinaire;
      autre.DatePrise = ordinaire;
      const bool avant = t == Horloge::time_point::max();  // the later date is shown first
      EXPECT_EQ(solo::Precede(tri, *c, solo::PositionDe(tri, autre)), avant) << tri;
    }
  }
  const std::string id = EncoderID(Domaine::Video, kUUID);
  // The two infinities are accepted only in PostgreSQL's lower-case output form; a capital or a
  // plus sign makes the cursor unreadable.
  EXPECT_TRUE(solo::DecoderCurseur("ajout", b64("a|infinity|" + id)));
  EXPECT_TRUE(solo::DecoderCurseur("prise", b64("p|0|-infinity|" + id)));
  EXPECT_FALSE(solo::DecoderCurseur("ajout", b64("a|Infinity|" + id)));
  EXPECT_FALSE(solo::DecoderCurseur("prise", b64("p|0|+infinity|" + id)));
}

TEST(CurseurGalerie, ToutCeQuiNeSeRelitPasSousLeTriDemandeEstRefuse) {
  Video v;
  v.ID = kUUID;
  v.CreeLe = T("2026-03-12T19:00:00Z");
  const std::string ajout = solo::EncoderCurseur("ajout", v);
  const std::string id = EncoderID(Domaine::Video, kUUID);
  // The fraction gives this text a length that is not a multiple of three bytes, so the padded
  // alphabet adds `=`. The assertion below confirms that premise, without which the case would
  // test nothing.
  const std::string rembourre = EncoderBase64("a|2026-03-12T19:00:00.1Z|" + id, Base64::URL);
  ASSERT_TRUE(rembourre.ends_with("="));
  struct Cas {
    std::string tri, curseur, pourquoi;
  };
  // Each case departs from a readable cursor in one respect or is foreign altogether. Cutting 3
  // characters damages the identifier, whereas keeping only 10 stops inside the time.
  for (const Cas& c : std::vector<Cas>{
           {"prise", ajout, "made under the other sort"},
           {"ajout", solo::EncoderCurseur("prise", v), "made under the other sort"},
           {"ajout", ajout.substr(0, ajout.size() - 3), "truncated"},
           {"ajout", ajout.substr(0, 10), "truncated to its time"},
           {"ajout", rembourre, "padded"},
           {"ajout", ajout + "=", "ends in ="},
           {"ajout", EncoderBase64("a|2026-03-12T19:00:00Z|" + id, Base64::Standard) + "+/", "not the URL alphabet"},
           {"ajout", b64("a|2026-03-12 19:00:00|" + id), "unreadable time"},
           {"ajout", b64("a|2026-03-12T19:00:00Z|" + EncoderID(Domaine::Prof, kUUID)), "identifier of another domain"},
           {"ajout", b64("a|2026-03-12T19:00:00Z|" + id + "|x"), "one field too many"},
           {"prise", b64("p|0|-|" + id), "dated without a date"},
           {"prise", b64("q|1|-|" + id), "another first field"},
           {"ajout", "", "empty"},
       }) {
    auto d = solo::DecoderCurseur(c.tri, c.curseur);
    ASSERT_FALSE(d) << c.pourquoi;
    // Checks which error it is, and not just that there is one: every cause must give the same
    // unreadable-cursor error.
    EXPECT_TRUE(d.error().est(solo::ErrCurseurIllisible)) << c.pourquoi;
  }
  // An undated cursor's date field is not read.
  EXPECT_TRUE(solo::DecoderCurseur("prise", b64("p|1|n'importe quoi|" + id)));
}

TEST(FiltreGalerie, LeTriParDefautSuitLesFiltresEtLaTailleEstBornee) {
  struct Cas {
    FiltreGalerie f;
    std::string tri;
  };
  // An unknown sort, such as `Ajout` with a capital, counts as no sort. Cursor, direction and
  // limit are not filters, so that case stays on `ajout`. A blank dance does count as a filter and
  // gives `prise`, and a sort that is recognised wins over the filters.
  for (const Cas& c : std::vector<Cas>{
           {{}, "ajout"},
           {{.Tri = "prise"}, "prise"},
           {{.Tri = "Ajout", .Curseur = "x", .Sens = "arriere", .Limite = 3}, "ajout"},
           {{.Danse = " "}, "prise"},
           {{.NonDatees = true}, "prise"},
           {{.Niveau = "avance", .Tri = "ajout"}, "ajout"},
           {{.Recherche = "x", .Tri = "autre"}, "prise"},
       }) {
    EXPECT_EQ(solo::TriApplique(c.f), c.tri);
  }
  // Zero and below mean the default of 50; anything above 200 is brought down to 200.
  for (auto [demandee, effective] :
       std::vector<std::pair<int, int>>{{0, 50}, {-5, 50}, {1, 1}, {200, 200}, {1000, 200}}) {
    EXPECT_EQ(solo::LimiteEffective({.Limite = demandee}), effective) << demandee;
  }
}

// The query's `limite`, as the handler reads it, meets the same bounds whatever its length.
TEST(FiltreGalerie, UneLimiteHorsDesEntiersEstBorneeCommeLesAutres) {
  // Several values would wrap in 32 bits: 4294967297 is 2^32 + 1 and would become 1, and
  // 1099511627776 is 2^40 and would become 0. They must instead be capped at 200, and hugely
  // negative ones give 50. A trailing letter makes the whole text invalid, however large its
  // digits.
  for (auto [texte, effective] : std::vector<std::pair<std::string, int>>{
           {"", 50},
           {"7", 7},
           {"%2B7", 7},
           {"2147483647", 200},
           {"2147483648", 200},
           {"4294967297", 200},
           {"1099511627776", 200},
           {"%2B99999999999999999999999", 200},
           {"-2147483649", 50},
           {"-99999999999999999999999", 50},
           {"99999999999x", 50},
           {"9.9e99", 50},
           {"--1", 50},
       }) {
    Requete r;
    // The raw query string is set, so percent-decoding is part of the test: `%2B7` has to be read
    // as `+7`.
    r.ChaineRequete = "limite=" + texte;
    auto f = solo::FiltreDeLaRequete(r);
    ASSERT_TRUE(f) << texte;
    EXPECT_EQ(solo::LimiteEffective(*f), effective) << texte;
  }
}

}  // namespace
