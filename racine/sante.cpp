/*
 * Answers the two probes: liveness reads no state and does not change while the server drains,
 * while readiness stops at the first unmet condition with a 503.
 */
#include "racine/sante.hpp"

#include <boost/json.hpp>
#include <chrono>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "racine/arret.hpp"
#include "racine/serveur.hpp"

void handleHealth(Reponse& w, const Requete&) { WriteJSON(w, 200, boost::json::object{{"status", "ok"}}); }

void handleReady(Pinger* db, const EtatArret* arret, Reponse& w, const Requete& r) {
  if (arret != nullptr && arret->EnCours()) { return WriteErr(w, 503, "arrêt en cours"); }
  if (db == nullptr) { return WriteErr(w, 503, "base non connectée"); }
  // The ping's context is cut to two seconds.
  auto ok = db->Ping(r.Ctx().AvecDelai(std::chrono::seconds(2)));
  if (!ok) { return WriteErr(w, 503, "base injoignable"); }
  WriteJSON(w, 200, boost::json::object{{"status", "ready"}});
}
