// Tokens, device labels, cookies, and what Sessions does around its store.
#include "internal/identite/sessions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/socle/http.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"

namespace {

using identite::Session;

// Pins the exact strings the session code emits, then drives Sessions against an in-memory spy
// instead of a database. The path under test runs from Ouvrir, which hands the store a digest and
// the caller a cookie, back through the Cookie header to the digest and the account. The spy
// remembers only the latest session, so a test that wants a successful lookup opens its session
// first. Its counters show when the store was reached, which return values alone cannot.
TEST(Jetons, TrenteDeuxOctetsEnBase64URLSansRemplissageEtLeurEmpreinteSHA256) {
  std::set<std::string> vus;
  for (int i = 0; i < 50; ++i) {
    identite::JetonNeuf j = identite::NouveauJeton();
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, and a 44th would be
    // padding.
    ASSERT_EQ(j.Jeton.size(), 43u) << j.Jeton;
    EXPECT_EQ(j.Jeton.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << j.Jeton;
    auto octets = DecoderBase64(j.Jeton, Base64::URLSansRemplissage);
    ASSERT_TRUE(octets);
    EXPECT_EQ(octets->size(), 32u);
    EXPECT_EQ(j.Hash, Sha256Hex(j.Jeton));  // the digest of the 43 characters, not of the bytes
    EXPECT_EQ(j.Hash, identite::HashJeton(j.Jeton));
    EXPECT_TRUE(vus.insert(j.Jeton).second);
  }
  // Known answer: the digest is lower-case hexadecimal.
  EXPECT_EQ(identite::HashJeton("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(EtiquetteAppareil, RogneeCoupeeSurUnCaractereEtSansControles) {
  EXPECT_EQ(identite::EtiquetteAppareil("  Firefox/130.0 \t"), "Firefox/130.0");
  EXPECT_EQ(identite::EtiquetteAppareil(""), "");

  const std::string ascii(250, 'a');
  EXPECT_EQ(identite::EtiquetteAppareil(ascii), std::string(200, 'a'));

  // 199 bytes then a two-byte letter: the letter does not fit and is not split.
  const std::string accent = std::string(199, 'a') + "é" + "zzz";
  // The letter would occupy bytes 200 and 201, so the cut falls back to 199. The z behind it would
  // fit in the free byte, yet nothing is pulled forward.
  const std::string coupe = identite::EtiquetteAppareil(accent);
  EXPECT_EQ(coupe, std::string(199, 'a'));
  EXPECT_TRUE(UTF8Valide(coupe));

  const std::string sale = identite::EtiquetteAppareil("Agent\x01\xff/1");
  EXPECT_TRUE(UTF8Valide(sale));
  EXPECT_EQ(sale.find('\x01'), std::string::npos);
  // The bound applies to the cleaned label: 300 invalid bytes must come out within 200 even if
  // cleaning puts a longer sequence in place of a byte.
  EXPECT_LE(identite::EtiquetteAppareil(std::string(300, '\xff')).size(), 200u);
  EXPECT_TRUE(UTF8Valide(identite::EtiquetteAppareil(std::string(300, '\xff'))));
}

// The flag changes two attributes together, because browsers refuse SameSite=None on a cookie
// without Secure. Max-Age is 30 days: 30 × 86400 = 2592000 seconds.
TEST(CookieSession, AttributsSelonSecure) {
  EXPECT_EQ(identite::CookieSession("JETON", true),
            "velkor_session=JETON; Path=/; Max-Age=2592000; HttpOnly; Secure; SameSite=None");
  EXPECT_EQ(identite::CookieSession("JETON", false),
            "velkor_session=JETON; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  // Expiring sends Lax whatever opening sent.
  EXPECT_EQ(identite::CookieSessionExpire(true), "velkor_session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
  EXPECT_EQ(identite::CookieSessionExpire(false), "velkor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

// A store that counts its calls and fails on demand.
struct DepotEspion final : identite::DepotSessions {
  int creations = 0, lectures = 0, comptesLus = 0;
  bool enPanne = false;
  // Overwritten at each creation, and the whole content of the store as far as lookups are
  // concerned.
  Session derniere{};

  std::expected<void, Erreur> CreerSession(const Contexte&, const Session& s) override {
    // Counting and recording come before the failure check, so a test can see an attempt that
    // failed.
    ++creations;
    derniere = s;
    if (enPanne) { return std::unexpected(Erreur("base injoignable")); }
    return {};
  }
  std::expected<std::optional<Session>, Erreur> SessionParJeton(const Contexte&, const std::string& hash) override {
    ++lectures;
    if (enPanne) { return std::unexpected(Erreur("base injoignable")); }
    // An unknown digest is a successful empty answer, distinct from the error above; expiry is not
    // looked at here.
    if (hash != derniere.JetonHash) { return std::nullopt; }
    return derniere;
  }
  std::expected<std::optional<identite::CompteEnSession>, Erreur> CompteDeSession(const Contexte& ctx,
                                                                                 const std::string& hash) override {
    // Goes through SessionParJeton, so this also raises lectures and inherits its failure;
    // comptesLus rises only once a session has been found.
    auto s = SessionParJeton(ctx, hash);
    if (!s) { return std::unexpected(s.error()); }
    if (!*s) { return std::nullopt; }
    ++comptesLus;
    identite::CompteEnSession lue{.Session = **s};
    lue.Compte.ID = (*s)->CompteID;
    return lue;
  }
};

Requete avecEnTetes(EnTetes e) {
  Requete r;
  r.Methode = "GET";
  r.EnTetesRecus = std::move(e);
  return r;
}

// The cookie's account as the guard reads it: the cookie's token, then the session of its digest.
std::expected<std::optional<Compte>, Erreur> compteDuCookie(const identite::Sessions& s, const Requete& r) {
  auto jeton = identite::JetonDeSession(r);
  // No usable cookie ends here with an empty success, before any store call.
  if (!jeton) { return std::nullopt; }
  return s.CompteDuJeton({}, identite::HashJeton(*jeton));
}

TEST(Sessions, OuvrirStockeLEmpreinteEtDonneLeCookieDuJeton) {
  DepotEspion espion;
  identite::Sessions s{espion, true};
  // Read before the call, with a second reading after it: the expiry must fall between the two,
  // whatever instant Ouvrir used.
  const auto avant = std::chrono::system_clock::now();
  auto ouverte = s.Ouvrir({}, avecEnTetes({{"User-Agent", "  Safari  "}}), "compte-1");
  ASSERT_TRUE(ouverte);
  ASSERT_EQ(espion.creations, 1);
  EXPECT_EQ(espion.derniere.CompteID, "compte-1");
  EXPECT_EQ(espion.derniere.Appareil, "Safari");
  EXPECT_EQ(espion.derniere.ID, "");  // left for the store
  EXPECT_GE(espion.derniere.ExpireLe, avant + identite::DureeSession);
  EXPECT_LE(espion.derniere.ExpireLe, std::chrono::system_clock::now() + identite::DureeSession);

  const std::string cookie = *ouverte;
  // "velkor_session=" is 15 characters, so the token's 43 start at index 15; rebuilding the cookie
  // from them on the next line checks the rest.
  const std::string jeton = cookie.substr(15, 43);
  EXPECT_EQ(cookie, identite::CookieSession(jeton, true));
  EXPECT_EQ(espion.derniere.JetonHash, identite::HashJeton(jeton));  // never the token itself

  // The cookie resolves to the account, read afresh.
  auto c = compteDuCookie(s, avecEnTetes({{"Cookie", "autre=1; velkor_session=" + jeton}}));
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->ID, "compte-1");
  EXPECT_EQ(espion.comptesLus, 1);
}

TEST(Sessions, UnStockageEnPanneNeDonneAucunCookieEtNeSignePersonne) {
  DepotEspion espion;
  espion.enPanne = true;
  identite::Sessions s{espion, true};
  EXPECT_FALSE(s.Ouvrir({}, avecEnTetes({}), "compte-1"));
  // EXPECT_FALSE on the outer result demands an error, not merely an absent account: a broken
  // store must not pass for a signed-out visitor.
  EXPECT_FALSE(compteDuCookie(s, avecEnTetes({{"Cookie", "velkor_session=x"}})));
  EXPECT_EQ(espion.comptesLus, 0);
}

TEST(Sessions, SansCookieOuAvecUnCookieVideLeStockageNEstPasInterroge) {
  DepotEspion espion;
  identite::Sessions s{espion, false};
  for (const EnTetes& e : {EnTetes{}, EnTetes{{"Cookie", "velkor_session="}}, EnTetes{{"Cookie", "autre=jeton"}}}) {
    EXPECT_FALSE(identite::JetonDeSession(avecEnTetes(e)));
    EXPECT_FALSE(compteDuCookie(s, avecEnTetes(e)).value());
  }
  EXPECT_EQ(espion.lectures, 0);
}

TEST(Sessions, DeuxCookiesDeSessionLePremierCompte) {
  DepotEspion espion;
  identite::Sessions s{espion, true};
  auto ouverte = s.Ouvrir({}, avecEnTetes({}), "compte-1");
  ASSERT_TRUE(ouverte);
  const std::string jeton = ouverte->substr(15, 43);
  EXPECT_TRUE(
      compteDuCookie(s, avecEnTetes({{"Cookie", "velkor_session=" + jeton + "; velkor_session=perime"}})).value());
  // With the stale token first the lookup finds nothing, and the valid one behind it is not tried.
  EXPECT_FALSE(compteDuCookie(s, avecEnTetes({{"Cookie", "velkor_session=perime; velkor_session=" + jeton}})).value());
}

TEST(Sessions, EffacerExpireLeCookieEnLax) {
  DepotEspion espion;
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((identite::Sessions{espion, true}.CookieEfface()), identite::CookieSessionExpire(true));
  EXPECT_EQ(espion.creations + espion.lectures, 0);
}

}  // namespace
