#include "racine/cablage/sessions_visibles.hpp"

#include <boost/json.hpp>

#include <functional>

#include "internal/socle/echec.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot/depot.hpp"
#include "racine/serveur.hpp"

boost::json::object sessionVue(const identite::Session& s, bool courante) {
  boost::json::object o;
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
  if (!jeton || jeton->empty()) { return {}; }
  return identite::HashJeton(*jeton);
}

void handleMesSessions(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto liste = s.depot->SessionsDuCompte(r.Ctx(), c.ID);
  if (!liste) { return RepondreEchec(w, r, liste.error()); }
  const std::string courant = jetonHashCourant(r);
  boost::json::array vues;
  for (const identite::Session& session : *liste) {
    vues.push_back(sessionVue(session, !courant.empty() && session.JetonHash == courant));
  }
  WriteJSON(w, 200, boost::json::object{{"sessions", std::move(vues)}});
}

void handleFermerSession(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto id = IDDeLURL(r, "id", Domaine::SessionAuth);
  if (!id) { return WriteErr(w, 404, "session introuvable"); }
  // Only decides whether the cookie goes too; a failed listing just keeps it.
  bool courante = false;
  const std::string courant = jetonHashCourant(r);
  if (auto liste = s.depot->SessionsDuCompte(r.Ctx(), c.ID); liste) {
    for (const identite::Session& session : *liste) {
      if (session.ID == *id && !courant.empty() && session.JetonHash == courant) { courante = true; }
    }
  }
  auto supprimee = s.depot->SupprimerSessionDuCompte(r.Ctx(), c.ID, *id);
  if (!supprimee) { return RepondreEchec(w, r, supprimee.error()); }
  // Another account's session answers exactly like one that does not exist.
  if (!*supprimee) { return WriteErr(w, 404, "session introuvable"); }
  if (courante) { s.effacerCookieSession(w); }
  WriteVide(w, 204);
}

void handleFermerPartout(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto fermees = s.depot->SupprimerAutresSessions(r.Ctx(), c.ID, jetonHashCourant(r));
  if (!fermees) { return RepondreEchec(w, r, fermees.error()); }
  boost::json::object o;
  o["celle_ci"] = "gardée — tu es toujours connecté ici";
  o["fermees"] = *fermees;
  WriteJSON(w, 200, o);
}

void enregistrerRoutesSessionsVisibles(Multiplexeur& mux, Serveur& s) {
  mux.Handle("GET /v0/auth/sessions", s.Session(std::bind_front(handleMesSessions, std::cref(s))));
  mux.Handle("DELETE /v0/auth/sessions/{id}", s.Session(std::bind_front(handleFermerSession, std::cref(s))));
  mux.Handle("POST /v0/auth/sessions/fermer-partout", s.Session(std::bind_front(handleFermerPartout, std::cref(s))));
}
