// The gallery's wiring: its handler group over the server's store and thumbnail addresses.
#include "racine/cablage/galerie.hpp"

#include <functional>
#include <memory>

#include "internal/identite/sessions.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

groupeGalerie::groupeGalerie(Serveur& s)
    : serveur(s),
      pageEnSession(*s.depot),
      vignettes(s),
      handlers{*s.depot, vignettes},
      ordinaire(s.Auth(std::bind_front(&solo::HandlersGalerie::PeindreLaGalerie, &handlers))) {}

void groupeGalerie::PageEnUneLecture(Reponse& w, const Requete& r) {
  // A request that Auth refuses without a read, or whose filters are refused once Auth lets it
  // through, takes the ordinary way: the refusals keep the guard's order.
  auto jeton = r.Cookie(identite::NomCookieSession);
  auto f = solo::FiltreDeLaRequete(r);
  if (!jeton || jeton->empty() || !f) { return ordinaire(w, r); }
  auto lu = pageEnSession.PageDeSession(r.Ctx(), identite::HashJeton(*jeton), *f);
  std::optional<identite::CompteEnSession>& session = lu ? lu->Session : lu.error().Session;
  // A failed session read signs nobody in, and the log says why, as on the guard's own read.
  if (!lu && !session) { Journaliser(r, lu.error().E); }
  std::optional<Compte> compte;
  if (session) { compte = std::move(session->Compte); }
  serveur.garderAuth(std::move(compte), [&lu, this](Reponse& w_, const Requete& r_, const Compte&) {
    if (!lu) { return handlers.RepondrePage(w_, r_, std::unexpected(lu.error().E)); }
    handlers.RepondrePage(w_, r_, std::move(lu->Page));
  }, w, r);
}

void enregistrerRoutesRegroupements(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeGalerie>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesGalerie(m, groupe->handlers, s,
                                 std::bind_front(&groupeGalerie::PageEnUneLecture, groupe.get()));
}
