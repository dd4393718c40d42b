/*
 * Answers two HTTP requests about reservations that have passed AgeReservationExpiree: one lists
 * them in pages, the other runs the shared purge and turns its tally into JSON. Both leave the
 * deciding and storing to the repository and to Purge; only the shape of the answer is made here.
 * A purge that could not free some places still answers 200, so a caller must read echecs and
 * restants, not the status alone.
 */
#include "internal/solo/stockage_handlers.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <string>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/microseconde.hpp"

namespace solo {

namespace json = boost::json;

namespace {
// Computed afresh for each request, so the cutoff moves forward a little between two pages of the
// same listing.
video::Instant limiteDExpiration() { return std::chrono::system_clock::now() - AgeReservationExpiree; }

json::object echec(const std::string& cle, const std::string& erreur) { return {{"cle", cle}, {"erreur", erreur}}; }
}  // namespace

void HandlersStockage::ListerLesDepotsExpires(Reponse& w, const Requete& r, const Compte&) const {
  // A missing reservation time becomes an explicit null, so the key is present in each row.
  auto vue = [](const DepotReserve& d) {
    return json::object{
        {"cle", d.Objet.Cle},
        {"reserve_le", d.Objet.ReserveLe ? json::value(TempsRFC3339(*d.Objet.ReserveLe)) : json::value(nullptr)},
        {"video_id", EncoderID(Domaine::Video, d.VideoID)}};
  };
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, limiteDExpiration(), &DepotStockage::DebutDepotsReserves,
                                    &DepotStockage::DepotsReservesParIDs, &DepotReserve::ID),
                       "depots", vue);
}

void HandlersStockage::PurgerLesDepotsExpires(Reponse& w, const Requete& r, const Compte&) const {
  auto bilan = Purge.Purger(r.Ctx(), std::chrono::system_clock::now());
  if (!bilan) { return RepondreEchec(w, r, bilan.error()); }
  // With no store configured, the whole expired count is reported as restants.
  if (bilan->MagasinDormant) {
    return WriteJSON(w, 200,
                     json::object{{"echecs", json::array()},
                                  {"magasin", "dormant"},
                                  {"message",
                                   "Le magasin d'objets n'est pas configuré : les réservations mortes restent "
                                   "listées."},
                                  {"purges", 0},
                                  {"restants", bilan->Expires}});
  }
  json::array echecs;
  for (const auto& [cle, erreur] : bilan->Echecs) { echecs.push_back(echec(cle, erreur)); }
  std::string_view message = "Rien à ramasser : aucune réservation expirée.";
  // Failures take precedence over successes: 5 purged and 1 failed still reads as partial. The
  // test must come before echecs is moved into the answer. For restants, 10 expired with 6 purged,
  // 1 confirmed and 1 reconfirmed gives 2.
  if (!echecs.empty()) {
    message = "Ramassage partiel : certaines places restent — voir echecs.";
  } else if (bilan->Purges + bilan->Reconfirmees > 0) {
    message = "Ramassage terminé : les places mortes sont libérées.";
  }
  // A reservation confirmed meanwhile is no dead place left behind.
  WriteJSON(w, 200,
            json::object{{"echecs", std::move(echecs)},
                         {"magasin", "ouvert"},
                         {"message", message},
                         {"purges", bilan->Purges},
                         {"restants", bilan->Expires - bilan->Purges - bilan->Confirmees - bilan->Reconfirmees}});
}

}  // namespace solo
