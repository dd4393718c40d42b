#pragma once
// The five request guards. The server implements them; every area's registration receives them.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

// What a route reads together with the session that asks for it, in one operation of the store.
template <class T>
struct LuAvecSession {
  // The session's account whatever its status (none: no live session), or the session read's failure.
  std::expected<std::optional<Compte>, Erreur> Session{};
  T Lu{};  // the route's own read, made only for a live session
};
// Reads the session of the token whose digest is given and, with it, the route's own data.
template <class T>
using LectureAvecSession = std::function<LuAvecSession<T>(const Requete&, const std::string& hashJeton)>;
// A handler behind AuthAvec: it also receives the route's own read.
template <class T>
using HandlerCompteAvec = std::function<void(Reponse&, const Requete&, const Compte&, T&)>;

class Gardes {
 public:
  virtual ~Gardes() = default;
  virtual Handler Admin(HandlerCompte h) = 0;
  virtual Handler Auth(HandlerCompte h) = 0;
  virtual Handler Conditions(HandlerCompte h) = 0;
  virtual Handler Membre(HandlerCompte h) = 0;
  virtual Handler Session(HandlerCompte h) = 0;

  // Auth whose session read brings the route's own read along, so that the request costs the store
  // one operation: the same refusals in the same order as Auth, then the handler gets both.
  template <class T>
  Handler AuthAvec(LectureAvecSession<T> lecture, HandlerCompteAvec<T> h) {
    return [this, lecture = std::move(lecture), h = std::move(h)](Reponse& w, const Requete& r) {
      struct etat {
        const LectureAvecSession<T>& lecture;
        const HandlerCompteAvec<T>& h;
        std::optional<T> lu;
      } e{lecture, h, std::nullopt};
      // One reference each: std::function keeps them without allocating.
      GarderAuthSur(
          w, r,
          [&e](const Requete& r_, const std::string& hashJeton) {
            LuAvecSession<T> l = e.lecture(r_, hashJeton);
            e.lu.emplace(std::move(l.Lu));
            return std::move(l.Session);
          },
          [&e](Reponse& w_, const Requete& r_, const Compte& c) { e.h(w_, r_, c, *e.lu); });
    };
  }

 protected:
  // Reads the session's account from the token's digest (the route's read may come with it).
  using LectureDeCompte = std::function<std::expected<std::optional<Compte>, Erreur>(const Requete&,
                                                                                     const std::string& hashJeton)>;
  // Auth's cookie, checks and refusals around an account that `lire` reads; `h` runs only after it.
  virtual void GarderAuthSur(Reponse& w, const Requete& r, const LectureDeCompte& lire, const HandlerCompte& h) = 0;
};
