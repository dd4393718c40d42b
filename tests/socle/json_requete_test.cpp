// Request bodies read into request records.
#include "internal/socle/json_requete.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>

#include "internal/socle/http.hpp"

namespace {

// Nested in the record below, alone and in a list, to exercise decoding at depth.
struct AdresseReq {
  std::string Ville{};
  std::optional<std::string> Rue{};
};

// One field for each kind the decoder supports. The fixed-width integers are there for their
// limits, the optionals to tell an absent value from an empty one, and Libre to take any JSON as
// it stands.
struct InscriptionReq {
  std::string Email{};
  std::string MotDePasse{};
  std::optional<int> Age{};
  std::optional<std::vector<std::string>> Tags{};
  std::vector<int> Notes{};
  bool Accepte = false;
  double Taille = 0;
  std::int8_t Petit = 0;
  std::uint16_t Port = 0;
  std::int64_t Grand = 0;
  std::uint64_t TresGrand = 0;
  std::optional<AdresseReq> Adresse{};
  std::vector<AdresseReq> Anciennes{};
  std::map<std::string, int> Compteurs{};
  std::optional<std::chrono::system_clock::time_point> Quand{};
  boost::json::value Libre{};
};

// The member form, for records inside an area's namespace.
struct PingReq {
  std::string Message{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("message", &PingReq::Message)}; }
};

}  // namespace

// Written outside the unnamed namespace because a specialization must sit in a scope enclosing its
// template, and before the first decoding, which would otherwise instantiate the primary template.
template <>
inline constexpr auto ChampsJSON<AdresseReq> =
    std::tuple{Champ("ville", &AdresseReq::Ville), Champ("rue", &AdresseReq::Rue)};

// Pairs each JSON key with the member it fills. A field left out here would be skipped like an
// unknown key, with no error.
template <>
inline constexpr auto ChampsJSON<InscriptionReq> = std::tuple{
    Champ("email", &InscriptionReq::Email),          Champ("mot_de_passe", &InscriptionReq::MotDePasse),
    Champ("age", &InscriptionReq::Age),              Champ("tags", &InscriptionReq::Tags),
    Champ("notes", &InscriptionReq::Notes),          Champ("accepte", &InscriptionReq::Accepte),
    Champ("taille", &InscriptionReq::Taille),        Champ("petit", &InscriptionReq::Petit),
    Champ("port", &InscriptionReq::Port),            Champ("grand", &InscriptionReq::Grand),
    Champ("tres_grand", &InscriptionReq::TresGrand), Champ("adresse", &InscriptionReq::Adresse),
    Champ("anciennes", &InscriptionReq::Anciennes),  Champ("compteurs", &InscriptionReq::Compteurs),
    Champ("quand", &InscriptionReq::Quand),          Champ("libre", &InscriptionReq::Libre)};

namespace {

// Decodes a body expected to be valid. A refusal marks the test as failed but does not stop it: an
// empty record comes back, so callers can go on reading fields.
InscriptionReq lu(std::string_view texte) {
  auto r = DecoderJSON<InscriptionReq>(texte);
  EXPECT_TRUE(r) << texte << " : " << (r ? "" : r.error().Description);
  return r ? *r : InscriptionReq{};
}

TEST(DecoderJSON, UnCorpsCompletDansTousLesGenresDeChamps) {
  // The numbers sit at the edges of their types, such as -128 for 8 signed bits and 65535 for 16
  // unsigned ones, so a decoder passing through a narrower or wrongly signed type would show.
  auto r = lu(R"({"email":"a@b.fr","mot_de_passe":"x","age":31,"tags":["a","b"],"notes":[1,2],
      "accepte":true,"taille":1.75,"petit":-128,"port":65535,"grand":-9223372036854775808,
      "tres_grand":18446744073709551615,"adresse":{"ville":"Lyon"},"anciennes":[{"ville":"Paris","rue":"x"}],
      "compteurs":{"z":1,"a":2},"quand":"2026-03-01T10:00:00+01:00","libre":{"k":[1,"v"]}})");
  EXPECT_EQ(r.Email, "a@b.fr");
  EXPECT_EQ(r.Age, 31);
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Notes, (std::vector<int>{1, 2}));
  EXPECT_TRUE(r.Accepte);
  EXPECT_EQ(r.Taille, 1.75);
  EXPECT_EQ(r.Petit, -128);
  EXPECT_EQ(r.Port, 65535);
  EXPECT_EQ(r.Grand, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.TresGrand, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(r.Adresse);
  EXPECT_EQ(r.Adresse->Ville, "Lyon");
  // A key missing from the nested object leaves its optional empty.
  EXPECT_FALSE(r.Adresse->Rue);
  ASSERT_EQ(r.Anciennes.size(), 1u);
  EXPECT_EQ(r.Anciennes[0].Rue, "x");
  EXPECT_EQ(r.Compteurs, (std::map<std::string, int>{{"a", 2}, {"z", 1}}));
  using namespace std::chrono;
  // 10:00 at +01:00 is 09:00 UTC: the offset is applied, not dropped.
  EXPECT_EQ(r.Quand, sys_days{year{2026} / 3 / 1} + hours{9});
  EXPECT_EQ(boost::json::serialize(r.Libre), R"({"k":[1,"v"]})");
}

TEST(DecoderJSON, ClesSansEgardALaCasseLaDerniereGagne) {
  EXPECT_EQ(lu(R"({"EMAIL":"a"})").Email, "a");
  EXPECT_EQ(lu(R"({"Mot_De_Passe":"p"})").MotDePasse, "p");
  // The last key in the text wins however it is spelled; this line and the next swap the spellings
  // to show that an exact match has no priority.
  EXPECT_EQ(lu(R"({"email":"a","Email":"b"})").Email, "b");
  EXPECT_EQ(lu(R"({"Email":"b","email":"a"})").Email, "a");
  EXPECT_EQ(lu(R"({"email":"a","email":"c"})").Email, "c");
  EXPECT_EQ(lu(R"({"adresse":{"VILLE":"Nantes"}})").Adresse->Ville, "Nantes");
  // Keys the record does not name are skipped whatever their value.
  EXPECT_EQ(lu(R"({"inconnu":{"x":[1,2,{"y":null}]},"email":"a","emails":"b","e-mail":"c"})").Email, "a");
  // Letters outside ASCII do not fold to ASCII ones: "é" is not "e".
  EXPECT_EQ(lu(R"({"émail":"x"})").Email, "");
}

TEST(DecoderJSON, NullLaisseLeChampSaufOptionnelsListesEtTables) {
  // The record starts filled, so that a field left alone can be told from one reset by null.
  InscriptionReq r{.Email = "garde", .Age = 4, .Tags = std::vector<std::string>{"t"}, .Notes = {1}, .Accepte = true,
                   .Adresse = AdresseReq{.Ville = "Lyon"}, .Compteurs = {{"a", 1}}, .Libre = 3};
  // DecoderValeur writes into an existing record, which is what makes "left as it was" observable;
  // DecoderJSON starts from a fresh one.
  auto e = DecoderValeur(boost::json::parse(R"({"email":null,"accepte":null,"age":null,"tags":null,"notes":null,
      "adresse":null,"compteurs":null,"libre":null,"taille":null,"quand":null})"), r);
  ASSERT_TRUE(e) << e.error().Description;
  // Plain fields keep their value under null, while the optionals, the list and the map below are
  // emptied and the free JSON value becomes null itself.
  EXPECT_EQ(r.Email, "garde");
  EXPECT_TRUE(r.Accepte);
  EXPECT_FALSE(r.Age);
  EXPECT_FALSE(r.Tags);
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_FALSE(r.Adresse);
  EXPECT_TRUE(r.Compteurs.empty());
  EXPECT_TRUE(r.Libre.is_null());

  // null inside a nested record leaves that record's field alone too.
  AdresseReq a{.Ville = "Lyon"};
  ASSERT_TRUE(DecoderValeur(boost::json::parse(R"({"ville":null})"), a));
  EXPECT_EQ(a.Ville, "Lyon");
  // A top-level null is no failure and changes nothing.
  auto n = DecoderJSON<InscriptionReq>("null");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Email, "");
}

TEST(DecoderJSON, ListeAbsenteNulleOuVide) {
  // An optional list separates two cases: absent or null gives no list, while [] gives a list with
  // nothing in it.
  EXPECT_FALSE(lu("{}").Tags);
  EXPECT_FALSE(lu(R"({"tags":null})").Tags);
  auto vide = lu(R"({"tags":[]})").Tags;
  ASSERT_TRUE(vide);
  EXPECT_TRUE(vide->empty());
  // A list is replaced, not appended to.
  InscriptionReq r{.Notes = {7, 8, 9}};
  ASSERT_TRUE(DecoderValeur(boost::json::parse(R"({"notes":[1]})"), r));
  EXPECT_EQ(r.Notes, std::vector<int>{1});
}

TEST(DecoderJSON, ValeursDuMauvaisGenreOuHorsLimites) {
  // An integer field goes by the way the number is written: 1.0 and 1e3 are refused although their
  // values are whole. Range limits are tried one step past the edge, as with 128 and -129 for 8
  // bits. No conversion between kinds takes place, so "31" is not a number and 1 is not true.
  const std::string_view refuses[] = {
      R"({"age":"31"})",         R"({"age":1.5})",         R"({"age":1.0})",          R"({"age":1e3})",
      R"({"age":2147483648})",   R"({"age":-2147483649})", R"({"age":true})",         R"({"age":[1]})",
      R"({"petit":128})",        R"({"petit":-129})",      R"({"port":65536})",       R"({"port":-1})",
      R"({"tres_grand":-1})",    R"({"tres_grand":18446744073709551616})",
      R"({"grand":9223372036854775808})",
      R"({"grand":1E2})",        R"({"email":5})",         R"({"email":true})",       R"({"email":["a"]})",
      R"({"email":{}})",         R"({"accepte":1})",       R"({"accepte":"true"})",   R"({"taille":"1"})",
      R"({"taille":1e400})",     R"({"tags":"a"})",        R"({"tags":[1]})",         R"({"tags":{}})",
      R"({"notes":[1,"2"]})",    R"({"adresse":"Lyon"})",  R"({"adresse":[]})",       R"({"anciennes":[3]})",
      R"({"compteurs":[]})",     R"({"compteurs":{"a":"1"}})",                        R"({"quand":1700000000})",
      R"({"quand":"hier"})",     R"({"quand":"2026-03-01 10:00:00Z"})",
  };
  for (std::string_view texte : refuses) {
    auto r = DecoderJSON<InscriptionReq>(texte);
    EXPECT_FALSE(r) << texte;
    // Each refusal must also say something, as the description is what explains the failure.
    if (!r) { EXPECT_FALSE(r.error().Description.empty()); }
  }
  // Integer literals that fit are fine, "-0" included; a double field takes integers too.
  EXPECT_EQ(lu(R"({"age":-0})").Age, 0);
  EXPECT_EQ(lu(R"({"taille":2})").Taille, 2.0);
  // The exponent form refused for integers is fine for a double.
  EXPECT_EQ(lu(R"({"taille":1e3})").Taille, 1000.0);
}

// Clients send year 1 at midnight for "no time": it reads as the unset time the routes check,
// while any other time beyond the clock's span stays unreadable.
TEST(DecoderJSON, LeTempsZeroSeLitCommeUnTempsAbsent) {
  using Instant = std::chrono::system_clock::time_point;
  // Uses the member form of ChampsJSON, because a template cannot be specialized inside a
  // function.
  struct Temps {
    Instant Debut{};
    std::vector<Instant> Suite{};
    static constexpr auto ChampsJSON() {
      return std::tuple{Champ("debut", &Temps::Debut), Champ("suite", &Temps::Suite)};
    }
  };
  // Five spellings of the same instant: with or without a zero fraction, and with Z, +00:00 or
  // -00:00.
  for (std::string_view zero : {R"("0001-01-01T00:00:00Z")", R"("0001-01-01T00:00:00.000Z")",
                                R"("0001-01-01T00:00:00.000000000Z")", R"("0001-01-01T00:00:00+00:00")",
                                R"("0001-01-01T00:00:00-00:00")"}) {
    // The key "debut" appears twice, first with a real date. The last one wins, so finding
    // Instant{} afterwards proves that the zero time was read and stored, not that the field kept
    // its default.
    const std::string corps = std::string(R"({"debut":"2026-03-01T10:00:00Z","debut":)") + std::string(zero) +
                              R"(,"suite":[)" + std::string(zero) + "]}";
    auto r = DecoderJSON<Temps>(corps);
    ASSERT_TRUE(r) << corps << " : " << r.error().Description;
    EXPECT_EQ(r->Debut, Instant{}) << zero;
    EXPECT_EQ(r->Suite, std::vector<Instant>{Instant{}}) << zero;
  }
  // Near misses of the zero time. A tenth of a nanosecond must not be rounded away to zero,
  // midnight at +01:00 falls an hour earlier in UTC, and the others lack a zone, lack digits after
  // the point or carry trailing text.
  for (std::string_view hors :
       {R"({"debut":"0001-01-01T00:00:01Z"})", R"({"debut":"0001-01-02T00:00:00Z"})",
        R"({"debut":"0001-01-01T00:00:00.0000000001Z"})", R"({"debut":"0001-01-01T00:00:00.Z"})",
        R"({"debut":"0001-01-01T00:00:00.001Z"})", R"({"debut":"0001-01-01T00:00:00+01:00"})",
        R"({"debut":"0001-01-01T00:00:00"})", R"({"debut":"0001-01-01T00:00:00Zx"})"}) {
    EXPECT_FALSE(DecoderJSON<Temps>(hors)) << hors;
  }
}

TEST(DecoderJSON, LaDescriptionDitOu) {
  auto r = DecoderJSON<InscriptionReq>(R"({"anciennes":[{"ville":"a"},{"ville":7}]})");
  ASSERT_FALSE(r);
  // The description gives the path from the outside in. Elements count from 0, so "élément 1" is
  // the second address, whose ville is a number.
  EXPECT_EQ(r.error().Description, "clé \"anciennes\" : élément 1 : clé \"ville\" : texte attendu, reçu nombre");
}

TEST(DecoderJSON, CorpsIlliblesOuQuiNeSontPasDesObjets) {
  // The parser is strict: a trailing comma, single quotes, a comment, a byte order mark or invalid
  // UTF-8 fails the body. Valid JSON of another kind fails too, even an array holding one good
  // record.
  const std::string_view refuses[] = {
      "",   "   \n",   "{",    R"({"email":)",     R"({"email":"a",})", R"({'email':"a"})", "[]",
      "[{\"email\":\"a\"}]", "\"texte\"", "42", "true", "{\"email\":\"a\xff\"}", "\xef\xbb\xbf{}",
      R"({"email":"a"/*c*/})", "nul",
      // U+0000 anywhere in a text, read or not, since PostgreSQL's text would cut it.
      R"({"email":"\u0000"})", R"({"email":"a\u0000b"})", R"({"anciennes":[{"ville":"x\u0000"}]})",
      R"({"inconnue\u0000":1,"email":"a"})", R"({"autre":["\u0000"],"email":"a"})",
  };
  for (std::string_view texte : refuses) { EXPECT_FALSE(DecoderJSON<InscriptionReq>(texte)) << texte; }
}

TEST(DecoderJSON, UneSeuleValeurEstLueLaSuiteEstIgnoree) {
  // Reading stops at the closing brace of the first value, so what follows is not even checked:
  // stray braces and the invalid byte 0xFF further down do no harm.
  EXPECT_EQ(lu(R"({"email":"a"} {"email":"b"})").Email, "a");
  EXPECT_EQ(lu(R"(  {"email":"a"}}}garbage)").Email, "a");
  EXPECT_EQ(lu("{\"email\":\"a\"}\n\xff").Email, "a");
}

TEST(DecoderJSON, ImbricationJusquADixMilleNiveaux) {
  // Builds a body of exactly niveaux levels: for 10000, the object plus 9999 nested arrays. They
  // go under "libre", whose field accepts a tree of any shape.
  auto imbrique = [](std::size_t niveaux) {
    // The record itself is the first level.
    return "{\"libre\":" + std::string(niveaux - 1, '[') + std::string(niveaux - 1, ']') + "}";
  };
  auto profond = DecoderJSON<InscriptionReq>(imbrique(10000));
  ASSERT_TRUE(profond) << profond.error().Description;
  EXPECT_TRUE(profond->Libre.is_array());
  // One level more is refused with an ordinary error, so the limit is inclusive.
  EXPECT_FALSE(DecoderJSON<InscriptionReq>(imbrique(10001)));
}

TEST(DecoderCorps, LitLeCorpsDeLaRequeteEtLaFormeMembre) {
  Requete r;
  // The same rules hold through the request: the key matches in capitals and the unknown one is
  // skipped.
  r.Corps = R"({"MESSAGE":"bonjour","autre":1})";
  auto p = DecoderCorps<PingReq>(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Message, "bonjour");
  // A number where text is expected fails here as well, so the member form checks kinds like the
  // specialized one.
  r.Corps = R"({"message":1})";
  EXPECT_FALSE(DecoderCorps<PingReq>(r));
}

}  // namespace
