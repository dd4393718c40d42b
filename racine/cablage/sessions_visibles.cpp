/*
 * Lists an account's sessions and closes one of them or all but the current one. The current
 * session is recognised by comparing the digest of the request's cookie with the stored digests,
 * which are left out of the views. Each handler receives its account from the server's session
 * wrapper and passes that account's identifier to the store with every read or deletion.
 */
#include "racine/cablage/sessions_visibles.hpp"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

boost::json::object sessionVue(const identite::Session& s, bool courante) {
  boost::json::object o;
  // The identifier is encoded under the session domain, the same one FermerSession gives when it
  // reads the path.
  o["id"] = EncoderID(Domaine::SessionAuth, s.ID);
  o["appareil"] = s.Appareil;
  o["cree_le"] = TempsRFC3339(s.CreeLe);
  o["dernier_vu"] = TempsRFC3339(s.DernierVu);
  o["expire_le"] = TempsRFC3339(s.ExpireLe);
  o["courante"] = courante;
  TrierCles(o);
  return o;
}

std::string jetonHashCourant(const Requete& r) {
  auto jeton = r.Cookie(identite::NomCookieSession);
  // A missing cookie and an empty one both give an empty digest, which callers must treat as no
  // current session.
  if (!jeton || jeton->empty()) { return {}; }
  return identite::HashJeton(*jeton);
}

void HandlersSessionsVisibles::MesSessions(Reponse& w, const Requete& r, const Compte& c) const {
  using D = identite::DepotSessionsVisibles;
  // By value: the later pages are written after this call has returned.
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &D::DebutSessionsDuCompte, &D::SessionsParIDs, &identite::Session::ID),
                       "sessions", [courant = jetonHashCourant(r)](const identite::Session& session) {
                         // Without the emptiness test, a request with no cookie would match a
                         // session whose stored digest is empty.
                         return sessionVue(session, !courant.empty() && session.JetonHash == courant);
                       });
}

void HandlersSessionsVisibles::FermerSession(Reponse& w, const Requete& r, const Compte& c) const {
  auto id = IDDeLURL(r, "id", Domaine::SessionAuth);
  // An identifier that cannot be read gets the same 404 as an unknown session.
  if (!id) { return WriteErr(w, 404, "session introuvable"); }
  // Only decides whether the cookie goes too; a failed listing just keeps it.
  bool courante = false;
  // The comparison has to come before the deletion: afterwards the session's row, and the digest
  // in it, can no longer be listed.
  const std::string courant = jetonHashCourant(r);
  if (auto liste = Depot.SessionsDuCompte(r.Ctx(), c.ID); liste) {
    for (const identite::Session& session : *liste) {
      if (session.ID == *id && !courant.empty() && session.JetonHash == courant) { courante = true; }
    }
  }
  auto supprimee = Depot.SupprimerSessionDuCompte(r.Ctx(), c.ID, *id);
  if (!supprimee) { return RepondreEchec(w, r, supprimee.error()); }
  // Another account's session answers exactly like one that does not exist.
  if (!*supprimee) { return WriteErr(w, 404, "session introuvable"); }
  // Reached only once the deletion has succeeded, so a failed or refused closing leaves the
  // browser's cookie in place.
  if (courante) { w.AjouterEnTete("Set-Cookie", Sessions.CookieEfface()); }
  WriteVide(w, 204);
}

void HandlersSessionsVisibles::FermerPartout(Reponse& w, const Requete& r, const Compte& c) const {
  // The current digest tells the store which session to spare; what it returns is reported as
  // fermees.
  auto fermees = Depot.SupprimerAutresSessions(r.Ctx(), c.ID, jetonHashCourant(r));
  if (!fermees) { return RepondreEchec(w, r, fermees.error()); }
  boost::json::object o;
  o["celle_ci"] = "gardée — tu es toujours connecté ici";
  o["fermees"] = *fermees;
  WriteJSON(w, 200, o);
}

void enregistrerRoutesSessionsVisibles(Multiplexeur& mux, Serveur& s) {
  // The routes below bind the raw pointer h.get(), so the multiplexer is given h to keep the
  // handlers alive as long as they can be called.
  auto h = std::make_shared<const HandlersSessionsVisibles>(HandlersSessionsVisibles{*s.depot, sessions(s)});
  multiplexeurQuiRetient retenu(mux, h);
  Multiplexeur& m = retenu;
  m.Handle("GET /v0/auth/sessions", s.Session(std::bind_front(&HandlersSessionsVisibles::MesSessions, h.get())));
  m.Handle("DELETE /v0/auth/sessions/{id}",
           s.Session(std::bind_front(&HandlersSessionsVisibles::FermerSession, h.get())));
  m.Handle("POST /v0/auth/sessions/fermer-partout",
           s.Session(std::bind_front(&HandlersSessionsVisibles::FermerPartout, h.get())));
}
