/*
 * Checks how a request is read and how a response is built, with no server involved: a test fills
 * the fields of a Requete by hand, then calls its readers. Query lookups decode ChaineRequete,
 * while header and cookie lookups go through EnTetesRecus, where the order of repeated names
 * counts. Lookups are lenient, dropping a malformed pair and still answering from its neighbours,
 * whereas ValeursDeRequeteLisibles judges the query as a whole. On the response side the order of
 * calls matters, since the first body write settles the status.
 */
#include "internal/socle/http.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/requete_lisible.hpp"

namespace {

Requete AvecEnTetes(EnTetes e) {
  Requete r;
  r.EnTetesRecus = std::move(e);
  return r;
}

TEST(Requete, LesEnTetesSeLisentSansCasseEtLePremierRepond) {
  Requete r = AvecEnTetes({{"X-Essai", "un"}, {"x-essai", "deux"}, {"Content-Type", "text/plain"}});
  EXPECT_EQ(r.EnTete("x-ESSAI"), "un");
  EXPECT_TRUE(r.AEnTete("content-type"));
  EXPECT_FALSE(r.AEnTete("Accept"));
  EXPECT_EQ(r.EnTete("Accept"), "");
}

TEST(Requete, LesParametresDeRequeteSontDecodes) {
  Requete r;
  // Pairs are split at "&" before decoding. "a;b=1" is dropped whole, so b answers "2" from the
  // later pair, not "1"; "%C3%A9" as a key shows that names are decoded too.
  r.ChaineRequete = "q=caf%C3%A9+cr%C3%A8me&vide=&seul&q=second&mal=%zz&a;b=1&b=2&%C3%A9=accent";
  struct Cas {
    const char* nom;
    std::optional<std::string> attendu;
  };
  for (const Cas& c : {
           Cas{"q", "café crème"},  // "+" is a space, the first value answers
           Cas{"vide", ""},
           Cas{"seul", ""},
           Cas{"mal", std::nullopt},  // a bad escape drops its pair only
           Cas{"a", std::nullopt},    // so does a ";"
           Cas{"b", "2"},
           Cas{"é", "accent"},
           Cas{"absent", std::nullopt},
       }) {
    // The optional form tells a missing or dropped parameter (nullopt) from an empty one (""); the
    // plain form below folds both into "".
    EXPECT_EQ(r.ParametreRequeteSiPresent(c.nom), c.attendu) << c.nom;
    EXPECT_EQ(r.ParametreRequete(c.nom), c.attendu.value_or("")) << c.nom;
  }
}

TEST(Requete, UneValeurDeRequeteQuiNEstPasDuTexteUTF8SansNulSeVoit) {
  struct Cas {
    std::string chaine;
    bool lisible;
    const char* pourquoi;
  };
  for (const Cas& c : std::vector<Cas>{
           {"", true, "no query"},
           {"q=caf%C3%A9+%F0%9F%92%83&seul&vide=", true, "two- and four-byte characters, a key alone"},
           {"q=caf\xC3\xA9", true, "UTF-8 sent unescaped"},
           {"q=%00", false, "U+0000"},
           {"ref_locale=a%00b", false, "U+0000 inside"},
           {"q=%FF", false, "a byte no UTF-8 text holds"},
           {"q=\xFF", false, "the same byte sent unescaped"},
           {"q=caf%C3", false, "a cut sequence"},
           {"q=%C0%AF", false, "an overlong form"},
           {"q=%ED%A0%80", false, "a surrogate"},
           {"q=%F4%90%80%80", false, "above U+10FFFF"},
           {"q=ok&q=%FF", false, "a later value of the same key"},
           {"a=1&b=2&c=%00", false, "the last pair"},
           {"%FF=ok&a%00=1", true, "keys only: no route reads them"},
           {"q=%zz%00&r=1", true, "a pair with a bad escape is dropped, unread"},
           {"q=%00;x&r=1", true, "so is a pair holding ';'"},
       }) {
    Requete r;
    r.ChaineRequete = c.chaine;
    // One unreadable value is enough for false, even where a lookup would stop at an earlier good
    // one, as in "q=ok&q=%FF".
    EXPECT_EQ(ValeursDeRequeteLisibles(r), c.lisible) << c.pourquoi;
  }
}

TEST(Requete, LesCookiesSeLisentCommeUnNavigateurLesEnvoie) {
  // Blanks around a pair are trimmed, the empty piece in ";;" is skipped, and a bare "x" counts as
  // a cookie with an empty value.
  Requete r = AvecEnTetes({{"Cookie", " session=abc; vide=; cite=\"q v\" ; mauvais=a\\b; double=1; double=2;;x"},
                           {"cookie", "mauvais=bon; tard=oui"}});
  struct Cas {
    const char* nom;
    std::optional<std::string> attendu;
  };
  for (const Cas& c : {
           Cas{"session", "abc"},
           Cas{"vide", ""},
           Cas{"cite", "q v"},      // quotes removed
           Cas{"mauvais", "bon"},   // a backslash spoils the first; the well-formed one further on answers
           Cas{"double", "1"},
           Cas{"tard", "oui"},      // a second Cookie line counts too
           Cas{"x", ""},
           Cas{"absent", std::nullopt},
           Cas{"", std::nullopt},
       }) {
    EXPECT_EQ(r.Cookie(c.nom), c.attendu) << c.nom;
  }
}

TEST(Reponse, LeStatutSEcritUneFoisEtLeCorpsLeFixeA200) {
  Reponse w;
  EXPECT_FALSE(w.StatutEcrit());
  w.Ecrire("a");
  // The body write above has already fixed the status at 200, so this 404 has no effect, while
  // later body text is still appended.
  w.EcrireStatut(404);
  w.Ecrire("b");
  EXPECT_EQ(w.Statut(), 200);
  EXPECT_EQ(w.Corps(), "ab");

  Reponse r;
  WriteRedirection(r, 302, "/ailleurs");
  EXPECT_EQ(r.Statut(), 302);
  EXPECT_EQ(r.EnTete("location"), "/ailleurs");
  EXPECT_EQ(r.Corps(), "");
}

TEST(Reponse, DefinirRemplaceToutesLesValeursEtAjouterLesCumule) {
  Reponse w;
  w.AjouterEnTete("Set-Cookie", "a=1");
  w.AjouterEnTete("Vary", "Origin");
  w.AjouterEnTete("set-cookie", "b=2");
  EXPECT_EQ(w.EnTetesEnvoyes().size(), 3u);
  // Both earlier cookies go, including the one added as "set-cookie", because names match without
  // regard to case; Vary is untouched.
  w.DefinirEnTete("Set-Cookie", "c=3");
  EXPECT_EQ(w.EnTetesEnvoyes(), (EnTetes{{"Set-Cookie", "c=3"}, {"Vary", "Origin"}}));
  w.RetirerEnTete("VARY");
  EXPECT_EQ(w.EnTetesEnvoyes(), (EnTetes{{"Set-Cookie", "c=3"}}));
}

}  // namespace
