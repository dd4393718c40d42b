// The bytes clients read: JSON encoding, the writers, RFC 3339 times.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <limits>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"

namespace json = boost::json;
using namespace std::chrono;

namespace {

// Pins the exact bytes of encoded JSON values, of error replies and of RFC 3339 times. Values go
// straight through EncoderJSON, while the writers put a body ending in a line feed into a Reponse
// whose status and headers are then read back. Times are written and read against the same
// instants, down to the nanosecond and out to the ends of the clock's span.
struct CasEncodage {
  const char* nom;
  json::value valeur;
  std::string_view attendu;
};

TEST(EncoderJSON, TextesCommeLesClientsLesLisent) {
  const CasEncodage cas[] = {
      {"html", json::string("<b>&amp;</b>"), R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"separateurs de ligne", json::string("a\u2028b\u2029c"), R"("a\u2028b\u2029c")"},
      {"echappements courts", json::string("\"\\\n\r\t"), R"("\"\\\n\r\t")"},
      {"autres controles", json::string(std::string_view("\x00\x01\b\f\x1f", 5)),
       R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"DEL et barre oblique restent", json::string("\x7f/"), "\"\x7f/\""},
      {"UTF-8 valide tel quel", json::string("été 🕺 ∑"), "\"été 🕺 ∑\""},
      {"octet invalide", json::string("a\xff" "b"), R"("a\ufffdb")"},
      {"sequence tronquee", json::string("\xe2\x82"), R"("\ufffd\ufffd")"},
      {"surrogat encode", json::string("\xed\xa0\x80"), R"("\ufffd\ufffd\ufffd")"},
      {"forme trop longue", json::string("\xc0\xaf"), R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cas) { EXPECT_EQ(EncoderJSON(c.valeur), c.attendu) << c.nom; }
}

// A long text is written a stretch at a time: a code point or an escape across a stretch's end,
// and text mostly escaped (six bytes for one), come out as in a short one.
TEST(EncoderJSON, LongsTextesAChaqueBoutDeTroncon) {
  // The lengths lie around multiples of 4096. After 4095 letters the four-byte code point has one
  // byte before the multiple and three after it; after 4096 it starts right on it. The 9000 "<"
  // grow to 54000 bytes, and the final two-byte letter shows that plain copying resumes after
  // them.
  for (std::size_t avant : {4094u, 4095u, 4096u, 8191u, 12288u}) {
    const std::string texte =
        std::string(avant, 'a') + "\xf0\x9f\x95\xba<\xff\xe2\x80\xa8" + std::string(9000, '<') + "\xc3\xa9";
    std::string attendu = "\"" + std::string(avant, 'a') + "\xf0\x9f\x95\xba\\u003c\\ufffd\\u2028";
    for (int i = 0; i < 9000; ++i) { attendu += "\\u003c"; }
    attendu += "\xc3\xa9\"";
    EXPECT_EQ(EncoderJSON(json::string(texte)), attendu) << avant;
  }
}

TEST(EncoderJSON, NombresAuPlusCourt) {
  // Plain decimals run from 1e-6 up to just below 1e21, and exponents take over outside: 1e-6
  // gives 0.000001 but 1e-7 stays 1e-7. The digits are the fewest that read back to the same
  // double, which for 0.1 + 0.2 means seventeen. NaN and infinity have no JSON form and become
  // null.
  const std::pair<double, std::string_view> reels[] = {
      {210.0, "210"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},  // shortest digits, then zeros
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.0, "123456789"},
      {-0.5, "-0.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {12345.678, "12345.678"},
      {5e-324, "5e-324"},
      {1e-100, "1e-100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5e-10, "-2.5e-10"},
      {48.8566, "48.8566"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [x, attendu] : reels) { EXPECT_EQ(EncoderJSON(json::value(x)), attendu) << x; }
  EXPECT_EQ(EncoderJSON(json::value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // Integers must not pass through a double, which would round this value up to
  // 18446744073709551616.
  EXPECT_EQ(EncoderJSON(json::value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(EncoderJSON(json::value(45)), "45");
}

TEST(EncoderJSON, StructuresSansEspacesDansLOrdreDeConstruction) {
  json::object o{{"b", 1}, {"a", json::array{true, nullptr, json::object{}}}, {"c", json::array{}}};
  EXPECT_EQ(EncoderJSON(o), R"({"b":1,"a":[true,null,{}],"c":[]})");
  // Sorting reorders the object itself; the encoder only follows the order it finds.
  TrierCles(o);
  EXPECT_EQ(EncoderJSON(o), R"({"a":[true,null,{}],"b":1,"c":[]})");
  // Byte order: capitals before lower case, an accented key after both, a prefix before its extensions.
  json::object m{{"é", 1}, {"ab", 2}, {"a", 3}, {"B", 4}, {"_", 5}};
  // "_" is byte 0x5F, between "B" (0x42) and "a" (0x61), which is why it lands in the middle.
  TrierCles(m);
  EXPECT_EQ(EncoderJSON(m), R"({"B":4,"_":5,"a":3,"ab":2,"é":1})");
  EXPECT_EQ(EncoderJSON(json::object{{"<k>", "v"}}), R"({"\u003ck\u003e":"v"})");
}

TEST(Ecrivains, ErreurAvecCodeOctetPourOctet) {
  Reponse w;
  // Set beforehand so that the writer has an earlier content type to replace.
  w.DefinirEnTete("Content-Type", "text/plain");
  WriteErrCode(w, 403, "compte_suspendu", "compte suspendu");
  EXPECT_EQ(w.Statut(), 403);
  EXPECT_EQ(w.Corps(), "{\"code\":\"compte_suspendu\",\"error\":\"compte suspendu\"}\n");
  EXPECT_EQ(w.EnTete("Content-Type"), "application/json; charset=utf-8");
  // Reading the header by name could hide a second field of the same name, so the sent fields are
  // counted.
  int valeurs = 0;
  for (const auto& [nom, valeur] : w.EnTetesEnvoyes()) { valeurs += nom == "Content-Type"; }
  EXPECT_EQ(valeurs, 1) << "the content type is replaced, not added";
}

TEST(Ecrivains, ErreurSimpleEtCorpsQuelconque) {
  Reponse w;
  WriteErr(w, 400, "taille < 3 & > 0");
  EXPECT_EQ(w.Statut(), 400);
  EXPECT_EQ(w.Corps(), "{\"error\":\"taille \\u003c 3 \\u0026 \\u003e 0\"}\n");

  Reponse v;
  // A null member is written rather than dropped, an empty array stays [] and does not become
  // null, and NilSiZero turns 0 into null but leaves 45 alone.
  WriteJSON(v, 201,
            json::object{{"absent", nullptr}, {"vide", json::array{}}, {"n", NilSiZero(0)}, {"m", NilSiZero(45)}});
  EXPECT_EQ(v.Statut(), 201);
  EXPECT_EQ(v.Corps(), "{\"absent\":null,\"vide\":[],\"n\":null,\"m\":45}\n");
}

// A refusal with a delay sends Retry-After before the body's content type, as the quotas always did.
TEST(Ecrivains, RefusAvecDelaiPuisCorps) {
  Reponse w;
  WriteRefus(w, {.Statut = 429, .Message = "trop tôt", .ReessayerDans = seconds(42)});
  EXPECT_EQ(w.Statut(), 429);
  EXPECT_EQ(w.Corps(), "{\"error\":\"trop tôt\"}\n");
  // The whole list is compared, so the order of the headers counts as well as their values.
  EXPECT_EQ(w.EnTetesEnvoyes(), (EnTetes{{"Retry-After", "42"}, {"Content-Type", "application/json; charset=utf-8"}}));

  Reponse v;
  WriteRefus(v, {507, "plein", "plafond_atteint"});
  EXPECT_EQ(v.Corps(), "{\"code\":\"plafond_atteint\",\"error\":\"plein\"}\n");
  // Without a delay no Retry-After is set, and an absent header reads as an empty text.
  EXPECT_EQ(v.EnTete("Retry-After"), "");
}

system_clock::time_point instant(int a, unsigned mo, unsigned j, int h, int mi, int s, nanoseconds f = {}) {
  // The terms go from coarse to fine, so the sum turns into nanoseconds only when f is added. This
  // matters for 1677-09-21, whose midnight lies before the first instant a 64-bit nanosecond count
  // can hold. The cast then brings the sum to the clock's own tick.
  return time_point_cast<system_clock::duration>(sys_days{year{a} / mo / j} + hours{h} + minutes{mi} + seconds{s} + f);
}

TEST(Temps, EcritureRFC3339FractionAuBesoin) {
  // Trailing zeros of the fraction are dropped: 120 microseconds give .00012. The 1969 row is 0.75
  // seconds before the epoch, so its count is negative and the second must be rounded down, not
  // toward zero, to give 59.25.
  const std::pair<system_clock::time_point, std::string_view> cas[] = {
      {instant(2026, 12, 15, 8, 4, 5), "2026-12-15T08:04:05Z"},
      {instant(2026, 12, 15, 8, 4, 5, milliseconds{500}), "2026-12-15T08:04:05.5Z"},
      {instant(2026, 12, 15, 8, 4, 5, nanoseconds{123456789}), "2026-12-15T08:04:05.123456789Z"},
      {instant(2026, 12, 15, 8, 4, 5, microseconds{120}), "2026-12-15T08:04:05.00012Z"},
      {instant(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {instant(1969, 12, 31, 23, 59, 59, milliseconds{250}), "1969-12-31T23:59:59.25Z"},
      {instant(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
  };
  for (const auto& [t, attendu] : cas) {
    EXPECT_EQ(TempsRFC3339(t), attendu);
    EXPECT_EQ(LireRFC3339(attendu), t) << attendu;
  }
  EXPECT_EQ(EncoderJSON(TempsOuNul(std::nullopt)), "null");
  EXPECT_EQ(EncoderJSON(TempsOuNul(instant(2026, 1, 2, 3, 4, 5))), "\"2026-01-02T03:04:05Z\"");
}

TEST(Temps, LectureRFC3339) {
  const auto base = instant(2026, 3, 1, 10, 0, 0);
  // The offset is subtracted to reach UTC: 12:30 at +02:30 is 10:00, and 00:30 at +14:30 is 10:00
  // on the day before.
  const std::pair<std::string_view, system_clock::time_point> acceptes[] = {
      {"2026-03-01T10:00:00Z", base},
      {"2026-03-01T12:30:00+02:30", base},
      {"2026-03-01T05:00:00-05:00", base},
      {"2026-03-01T10:00:00+00:00", base},
      {"2026-03-01T10:00:00.1Z", base + milliseconds{100}},
      {"2026-03-01T10:00:00.000000001Z", base + nanoseconds{1}},
      {"2026-03-01T00:30:00+14:30", base - hours{24}},
  };
  for (const auto& [texte, t] : acceptes) { EXPECT_EQ(LireRFC3339(texte), t) << texte; }
  // Near misses, mostly one departure each: lower-case "t" or "z", a missing digit, 29 February
  // outside a leap year, second 60, a point without digits, a tenth fraction digit, an offset
  // without its colon or out of range, a space at either end.
  const std::string_view refuses[] = {
      "", "2026-03-01", "2026-03-01T10:00:00", "2026-03-01t10:00:00Z", "2026-03-01T10:00:00z",
      "2026-03-01 10:00:00Z", "2026-3-01T10:00:00Z", "2026-03-01T1:00:00Z", "26-03-01T10:00:00Z",
      "2026-02-29T10:00:00Z", "2026-13-01T10:00:00Z", "2026-00-01T10:00:00Z", "2026-03-00T10:00:00Z",
      "2026-03-01T24:00:00Z", "2026-03-01T10:60:00Z", "2026-03-01T10:00:60Z", "2026-03-01T10:00:00.Z",
      "2026-03-01T10:00:00.1234567890Z", "2026-03-01T10:00:00+0200", "2026-03-01T10:00:00+02",
      "2026-03-01T10:00:00+24:00", "2026-03-01T10:00:00+02:60", "2026-03-01T10:00:00Z ", " 2026-03-01T10:00:00Z",
      "2026-03-01T10:00:00,5Z", "+2026-03-01T10:00:00Z",
  };
  for (std::string_view texte : refuses) { EXPECT_FALSE(LireRFC3339(texte)) << texte; }
}

// The clock holds nanoseconds in 64 bits: a year it cannot hold is refused instead of overflowing
// (both cases below were found by fuzzing a request record's time field).
TEST(Temps, UnTempsQuiDeborderaitNeSeLitPas) {
  for (std::string_view texte : {"6325-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z",
                                 "1677-01-01T00:00:00Z", "2263-01-01T00:00:00Z", "2262-04-11T23:59:59+00:00",
                                 "2262-04-11T23:47:16.9Z",
                                 // Fraction digits far beyond nine once overflowed while being summed.
                                 "2026-12-15T08:04:05.000000000000001000000000000000000000000000000000123Z"}) {
    EXPECT_FALSE(LireRFC3339(texte)) << texte;
  }
  // 01:00 on 12 April is past the end of the span as written, but at +02:00 it is 23:00 UTC on 11
  // April, which fits. The last row stays under the limit of 23:47:16.854775807, which 16.9 in the
  // table above passes.
  const std::pair<std::string_view, system_clock::time_point> acceptes[] = {
      {"1700-01-01T00:00:00Z", instant(1700, 1, 1, 0, 0, 0)},
      {"2262-01-01T00:00:00Z", instant(2262, 1, 1, 0, 0, 0)},
      // The offset is applied before the span is checked.
      {"2262-04-12T01:00:00+02:00", instant(2262, 4, 11, 23, 0, 0)},
      {"2262-04-11T23:47:15.999999999Z", instant(2262, 4, 11, 23, 47, 15) + nanoseconds{999999999}},
  };
  for (const auto& [texte, t] : acceptes) { EXPECT_EQ(LireRFC3339(texte), t) << texte; }
}

// The first day of the clock's span starts before its first nanosecond: writing a time of that day
// once overflowed while taking the day (found by fuzzing the gallery's cursors). Both ends of the
// span write, and the ends that read come back to the nanosecond.
TEST(Temps, LesBoutsDeLHorlogeSEcriventSansDeborder) {
  // The first two texts hold for a clock that counts nanoseconds in 64 bits; another tick would
  // move both ends.
  const std::pair<system_clock::time_point, std::string_view> cas[] = {
      {system_clock::time_point::min(), "1677-09-21T00:12:43.145224192Z"},
      {system_clock::time_point::max(), "2262-04-11T23:47:16.854775807Z"},
      {instant(1677, 9, 21, 0, 12, 44), "1677-09-21T00:12:44Z"},
      {instant(1677, 9, 21, 0, 12, 44, nanoseconds{1}), "1677-09-21T00:12:44.000000001Z"},
      {instant(2262, 4, 11, 23, 47, 15, nanoseconds{999999999}), "2262-04-11T23:47:15.999999999Z"},
  };
  for (const auto& [t, attendu] : cas) { EXPECT_EQ(TempsRFC3339(t), attendu); }
  // Starts at the third row: the clock's own minimum and maximum are checked for writing only.
  for (std::size_t i = 2; i < std::size(cas); ++i) {
    EXPECT_EQ(LireRFC3339(cas[i].second), cas[i].first) << cas[i].second;
  }
}

}  // namespace
