#pragma once
// Opaque sessions: a random token in the cookie, only its SHA-256 digest in the store, a fixed expiry.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace identite {

struct Session {
  using Instant = std::chrono::system_clock::time_point;

  std::string ID{};
  std::string JetonHash{};  // SHA-256 of the token, lower-case hexadecimal
  std::string CompteID{};
  Instant ExpireLe{};
  std::string Appareil{};  // the User-Agent seen at opening, at most 200 bytes; never trusted
  Instant CreeLe{};
  Instant DernierVu{};
};

// Also the cookie's Max-Age: the session is never renewed, use does not extend it.
inline constexpr std::chrono::hours DureeSession{720};
inline constexpr std::string_view NomCookieSession = "velkor_session";
// The last-seen time is written at most this often, so a busy session costs no write per request.
inline constexpr std::chrono::minutes PeriodeDernierVu{15};
inline constexpr std::size_t AppareilMaxOctets = 200;

struct JetonNeuf {
  std::string Jeton{};  // 32 random bytes in unpadded base64url: 43 characters
  std::string Hash{};
};
// A failure of the random source stops the process (OctetsAleatoires): a guessable token is worse
// than no server.
JetonNeuf NouveauJeton();
std::string HashJeton(std::string_view jeton);
// The session cookie's token (the first cookie of that name); none when absent or empty, and then
// no store is asked about it.
std::optional<std::string> JetonDeSession(const Requete& r);
// Trimmed, cut at a character boundary at most 200 bytes long, invalid bytes and controls replaced,
// so that no browser's User-Agent can make a sign-in fail.
std::string EtiquetteAppareil(std::string_view userAgent);

// A live session with its account, as a guarded request resolves its cookie.
struct CompteEnSession {
  identite::Session Session{};
  ::Compte Compte{};
};

// What opening and resolving a session need of the store.
struct DepotSessions {
  virtual ~DepotSessions() = default;
  // The store fills the identifier, the creation time and the last-seen time.
  virtual std::expected<void, Erreur> CreerSession(const Contexte& ctx, const Session& s) = 0;
  // Only a live session (expiry strictly after now); refreshes its last-seen time when older than
  // PeriodeDernierVu. Never moves the expiry.
  virtual std::expected<std::optional<Session>, Erreur> SessionParJeton(const Contexte& ctx,
                                                                       const std::string& hash) = 0;
  // SessionParJeton with the session's account read afresh in the same read, so a suspension counts
  // from the very next request; nothing when the session is not live or its account is gone.
  virtual std::expected<std::optional<CompteEnSession>, Erreur> CompteDeSession(const Contexte& ctx,
                                                                               const std::string& hash) = 0;
};

// What sign-out needs of the store. A digest that matches nothing is no error.
struct FinDeSession {
  virtual ~FinDeSession() = default;
  virtual std::expected<void, Erreur> SupprimerSession(const Contexte& ctx, const std::string& hash) = 0;
};

// What the sessions screen needs of the store.
struct DepotSessionsVisibles {
  virtual ~DepotSessionsVisibles() = default;
  // The account's live sessions, newest opening first, equal instants by identifier.
  virtual std::expected<std::vector<Session>, Erreur> SessionsDuCompte(const Contexte& ctx,
                                                                      const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp): live when it began, a session that expires
  // meanwhile still comes as it stands.
  virtual std::expected<DebutDeListe<Session>, Erreur> DebutSessionsDuCompte(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const BornePage& b) = 0;
  virtual std::expected<std::vector<Session>, Erreur> SessionsParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) = 0;
  // Whether a session with that identifier belonged to the account and is gone; another account's
  // session is left alone. Expired sessions are deleted too.
  virtual std::expected<bool, Erreur> SupprimerSessionDuCompte(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& sessionID) = 0;
  // Every session of the account but the one with that digest, expired ones included: how many went.
  virtual std::expected<std::int64_t, Erreur> SupprimerAutresSessions(const Contexte& ctx,
                                                                      const std::string& compteID,
                                                                      const std::string& hashGarde) = 0;
};

// The Set-Cookie values, attributes in a fixed order.
std::string CookieSession(std::string_view jeton, bool secure);
std::string CookieSessionExpire(bool secure);

// The session opener and reader; built per use, it holds no state of its own.
struct Sessions {
  DepotSessions& Depot;
  bool CookieSecure = true;

  // The new session's Set-Cookie value, for the handler to send; a store failure is returned and
  // no session exists.
  std::expected<std::string, Erreur> Ouvrir(const Contexte& ctx, const Requete& r, const std::string& compteID) const;
  // The account of the live session whose token has this digest, whatever its status; none
  // without one. The guard reads it, or a read that brings a route's own data along.
  std::expected<std::optional<::Compte>, Erreur> CompteDuJeton(const Contexte& ctx, const std::string& hashJeton) const;
  // The Set-Cookie value that makes the browser forget its session.
  std::string CookieEfface() const { return CookieSessionExpire(CookieSecure); }
};

}  // namespace identite
