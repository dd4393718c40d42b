/*
 * Makes session tokens, writes the cookies that carry them and resolves a digest to its account.
 * Ouvrir hands the store only the digest and puts the token itself in the cookie. On a later
 * request JetonDeSession reads the token back, and CompteDuJeton expects it already passed through
 * HashJeton.
 */
#include "internal/identite/sessions.hpp"

#include <fmt/core.h>

#include <chrono>
#include <utility>

#include "internal/socle/http.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

namespace {
constexpr std::size_t kOctetsJeton = 32;
// 720 hours give 2592000 seconds.
constexpr long long kMaxAgeSecondes = std::chrono::seconds(DureeSession).count();
}  // namespace

JetonNeuf NouveauJeton() {
  JetonNeuf j;
  j.Jeton = EncoderBase64(OctetsAleatoires(kOctetsJeton), Base64::URLSansRemplissage);
  // The digest covers the encoded text, not the raw bytes, so hashing a cookie's value as received
  // gives the same result.
  j.Hash = HashJeton(j.Jeton);
  return j;
}

std::string HashJeton(std::string_view jeton) { return Sha256Hex(jeton); }

std::string EtiquetteAppareil(std::string_view userAgent) {
  return CouperUTF8(RognerEspaces(userAgent), AppareilMaxOctets);
}

std::string CookieSession(std::string_view jeton, bool secure) {
  // SameSite=None needs Secure, or browsers drop the cookie; without Secure (local HTTP) Lax is the
  // only setting that still signs the front end in.
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly{}", NomCookieSession, jeton, kMaxAgeSecondes,
                     secure ? "; Secure; SameSite=None" : "; SameSite=Lax");
}

std::string CookieSessionExpire(bool secure) {
  // Max-Age=0 makes the browser delete the cookie; the name and path match those of CookieSession,
  // or the old one would stay.
  return fmt::format("{}=; Path=/; Max-Age=0; HttpOnly{}; SameSite=Lax", NomCookieSession, secure ? "; Secure" : "");
}

std::expected<std::string, Erreur> Sessions::Ouvrir(const Contexte& ctx, const Requete& r,
                                                    const std::string& compteID) const {
  JetonNeuf j = NouveauJeton();
  Session s;
  s.JetonHash = j.Hash;
  s.CompteID = compteID;
  s.ExpireLe = std::chrono::system_clock::now() + DureeSession;
  s.Appareil = EtiquetteAppareil(r.EnTete("User-Agent"));
  if (auto ok = Depot.CreerSession(ctx, s); !ok) { return std::unexpected(ok.error()); }
  return CookieSession(j.Jeton, CookieSecure);
}

std::optional<std::string> JetonDeSession(const Requete& r) {
  auto jeton = r.Cookie(NomCookieSession);
  if (!jeton || jeton->empty()) { return std::nullopt; }
  return jeton;
}

std::expected<std::optional<::Compte>, Erreur> Sessions::CompteDuJeton(const Contexte& ctx,
                                                                      const std::string& hashJeton) const {
  auto s = Depot.CompteDeSession(ctx, hashJeton);
  if (!s) { return std::unexpected(std::move(s.error())); }
  // No live session is an empty result, not an error, so callers can tell it from a store failure.
  if (!*s) { return std::nullopt; }
  return std::move((*s)->Compte);
}

}  // namespace identite
