// Both ends of a view: the text written straight must be EncoderJSON's text of the same tree, and
// the tree built must be that tree, whatever the nesting, the order of keys or the values.
#include "internal/socle/ecrivains_json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "internal/socle/json.hpp"

namespace json = boost::json;
using namespace std::chrono;

namespace {

// Gives a tree to an end call by call, as a view would.
template <class E>
void rejouer(E& e, const json::value& v) {
  // The recursion visits the tree depth first, so an end receives its opening, content and closing
  // calls in the order a nested view makes them.
  switch (v.kind()) {
    case json::kind::null: return e.Nul();
    case json::kind::bool_: return e.Booleen(v.get_bool());
    case json::kind::int64: return e.Entier(v.get_int64());
    // Entier takes the signed type, so an unsigned tree value has to be at most 2^63-1 to arrive
    // unchanged.
    case json::kind::uint64: return e.Entier(static_cast<std::int64_t>(v.get_uint64()));
    case json::kind::double_: return e.Reel(v.get_double());
    case json::kind::string: return e.Chaine(v.get_string());
    case json::kind::array:
      e.Tableau();
      for (const json::value& x : v.get_array()) { rejouer(e, x); }
      return e.FinTableau();
    case json::kind::object:
      e.Objet();
      for (const auto& kv : v.get_object()) {
        // The key goes out just before its value: an end has only the order of calls to pair the
        // two.
        e.Cle(kv.key());
        rejouer(e, kv.value());
      }
      return e.FinObjet();
  }
}

TEST(EcrivainsJSON, LesDeuxBoutsDonnentLeTexteEtLArbreDeLEncodeur) {
  const json::value cas[] = {
      nullptr,
      true,
      -42,
      std::numeric_limits<std::int64_t>::min(),
      0.1,
      1e21,
      -0.0,
      std::nan(""),
      "<é & \u2028 \x01>",
      json::array{},
      json::object{},
      json::array{json::array{}, json::object{}, json::array{1, json::array{2, 3}}, nullptr},
      json::object{{"z", 1}, {"a", json::object{{"b", json::array{}}, {"a", json::object{}}}}, {"m", "x"}},
      json::object{{"vide", json::object{}}, {"liste", json::array{json::object{{"k", false}}, json::object{}}}},
  };
  for (const json::value& v : cas) {
    std::string texte;
    EcrivainJSON e(texte);
    rejouer(e, v);
    // The text end appends to texte as it goes, so the string can be compared without a closing
    // call.
    EXPECT_EQ(texte, EncoderJSON(v)) << EncoderJSON(v);
    ConstructeurJSON b;
    rejouer(b, v);
    const json::value arbre = std::move(b).Resultat();
    // NaN differs from itself, so operator== would fail here even on a right tree; the kind and
    // isnan stand in for it.
    if (v.is_double() && std::isnan(v.get_double())) {
      EXPECT_TRUE(arbre.is_double() && std::isnan(arbre.get_double()));
    } else {
      // Boost.JSON compares objects without regard to key order, and -0.0 equals 0.0, so this line
      // alone settles neither the order nor the sign.
      EXPECT_EQ(arbre, v) << EncoderJSON(v);
    }
  }
}

TEST(EcrivainsJSON, UnTempsSEcritCommeTempsRFC3339EtUneValeurDejaConstruiteTelleQuelle) {
  const system_clock::time_point t = sys_days{2026y / 3 / 14} + 9h + 26min + 53s + 120ms;
  const json::value construite = json::object{{"b", json::array{1, "<"}}, {"a", nullptr}};
  std::string texte;
  EcrivainJSON e(texte);
  ConstructeurJSON b;
  // A generic lambda, so that both ends receive exactly the same calls although their types
  // differ.
  auto ecrire = [&](auto& bout) {
    bout.Tableau();
    bout.Temps(t);
    bout.Temps(system_clock::time_point::min());
    bout.Valeur(construite);
    bout.FinTableau();
  };
  ecrire(e);
  ecrire(b);
  const json::value arbre = std::move(b).Resultat();
  // Here the built tree serves as the reference: its encoding must match the text written
  // directly.
  EXPECT_EQ(texte, EncoderJSON(arbre));
  EXPECT_EQ(arbre.at(0), json::value(TempsRFC3339(t)));
  EXPECT_EQ(arbre.at(1), json::value(TempsRFC3339(system_clock::time_point::min())));
  // The 27 characters run up to the first comma; 120 ms is written ".12", its trailing zero
  // dropped.
  EXPECT_EQ(texte.substr(0, 27), R"(["2026-03-14T09:26:53.12Z",)");
}

}  // namespace
