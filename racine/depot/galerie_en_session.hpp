#pragma once
// The gallery's page read together with the session that asks for it: the server's most frequent
// request then costs the store one exchange, not one for the guard and one for the page.
#include <expected>
#include <optional>
#include <string>

#include "internal/identite/sessions.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/solo/galerie.hpp"

struct PageEnSession {
  std::optional<identite::CompteEnSession> Session{};  // none: no live session, and no page read
  solo::PageGalerie Page{};
};

// Which read failed, so that each failure is answered as on the ordinary way: a failed session read
// signs nobody in, a failed page read is the page's error once the session has passed the guard.
struct EchecPageEnSession {
  std::optional<identite::CompteEnSession>
      Session{};  // read live before the page failed; none: the session read failed
  Erreur E{};
};

struct DepotGalerieEnSession {
  virtual ~DepotGalerieEnSession() = default;
  // The session of the token whose digest is given, with its account (as CompteDeSession reads
  // it), and the page of that account (as VideosQualifiees reads it), read only for a live
  // session. A cursor that does not decode fails the page with ErrCurseurIllisible.
  virtual std::expected<PageEnSession, EchecPageEnSession> PageDeSession(const Contexte& ctx,
                                                                        const std::string& hashJeton,
                                                                        const solo::FiltreGalerie& f) = 0;
};
