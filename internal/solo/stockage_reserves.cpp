#include "internal/solo/stockage_handlers.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <string>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"

namespace solo {

namespace json = boost::json;

namespace {
video::Instant limiteDExpiration() { return std::chrono::system_clock::now() - AgeReservationExpiree; }

json::object echec(const std::string& cle, const std::string& erreur) { return {{"cle", cle}, {"erreur", erreur}}; }
}  // namespace

void HandlersStockage::ListerLesDepotsExpires(Reponse& w, const Requete& r, const Compte&) const {
  auto reserves = Depot.DepotsReserves(r.Ctx(), limiteDExpiration());
  if (!reserves) { return RepondreEchec(w, r, reserves.error()); }
  json::array depots;
  for (const DepotReserve& d : *reserves) {
    depots.push_back(json::object{{"cle", d.Objet.Cle},
                                  {"reserve_le", d.Objet.ReserveLe ? json::value(TempsRFC3339(*d.Objet.ReserveLe))
                                                                   : json::value(nullptr)},
                                  {"video_id", EncoderID(Domaine::Video, d.VideoID)}});
  }
  WriteJSON(w, 200, json::object{{"depots", std::move(depots)}});
}

std::expected<BilanPurge, Erreur> HandlersStockage::PurgerDepotsExpires(const Contexte& ctx,
                                                                      video::Instant maintenant) const {
  const video::Instant limite = maintenant - AgeReservationExpiree;
  auto reserves = Depot.DepotsReserves(ctx, limite);
  if (!reserves) { return std::unexpected(reserves.error()); }
  BilanPurge bilan{.Expires = static_cast<std::int64_t>(reserves->size())};
  MagasinObjets* m = Magasin ? Magasin() : nullptr;
  if (m == nullptr) {
    bilan.MagasinDormant = true;
    return bilan;
  }
  for (const DepotReserve& d : *reserves) {
    // The record is freed first, and only while it is still this expired reservation: a copy
    // confirmed (or asked for again) since the list was read keeps its bytes. A confirmation that
    // comes after this write finds no reservation and writes nothing.
    auto libere = Depot.LibererDepotExpire(ctx, d.VideoID, d.Objet.Cle, limite);
    if (!libere) {
      bilan.Echecs.emplace_back(d.Objet.Cle, libere.error().Message());
      continue;
    }
    if (!*libere) {
      ++bilan.Confirmees;
      continue;
    }
    if (auto ok = m->Retirer(ctx, d.Objet.Cle); !ok) {
      auto note =
          Orphelins.NoterObjetOrphelin(ctx, d.Objet.Cle, "réservation expirée, retrait refusé : " + ok.error().Message());
      if (!note) {
        // Neither removed nor noted: the reservation goes back, so that the key stays known and
        // a later purge tries again. Only where nothing took the place meanwhile.
        if (auto remis = Depot.MajObjetVideoSi(ctx, d.VideoID, std::nullopt, d.Objet); !remis || !*remis) {
          Journal("⚠ réservation expirée {} non rétablie (vidéo {})", d.Objet.Cle, d.VideoID);
        }
        bilan.Echecs.emplace_back(d.Objet.Cle, ok.error().Message());
        continue;
      }
    }
    ++bilan.Purges;
  }
  return bilan;
}

void HandlersStockage::PurgerLesDepotsExpires(Reponse& w, const Requete& r, const Compte&) const {
  auto bilan = PurgerDepotsExpires(r.Ctx(), std::chrono::system_clock::now());
  if (!bilan) { return RepondreEchec(w, r, bilan.error()); }
  if (bilan->MagasinDormant) {
    return WriteJSON(w, 200,
                     json::object{{"echecs", json::array()},
                                  {"magasin", "dormant"},
                                  {"message", "Le magasin d'objets n'est pas configuré : les réservations mortes restent "
                                              "listées."},
                                  {"purges", 0},
                                  {"restants", bilan->Expires}});
  }
  json::array echecs;
  for (const auto& [cle, erreur] : bilan->Echecs) { echecs.push_back(echec(cle, erreur)); }
  std::string_view message = "Rien à ramasser : aucune réservation expirée.";
  if (!echecs.empty()) {
    message = "Ramassage partiel : certaines places restent — voir echecs.";
  } else if (bilan->Purges > 0) {
    message = "Ramassage terminé : les places mortes sont libérées.";
  }
  // A reservation confirmed meanwhile is no dead place left behind.
  WriteJSON(w, 200,
            json::object{{"echecs", std::move(echecs)},
                         {"magasin", "ouvert"},
                         {"message", message},
                         {"purges", bilan->Purges},
                         {"restants", bilan->Expires - bilan->Purges - bilan->Confirmees}});
}

std::expected<void, Erreur> HandlersStockage::ViderDuMagasin(const Contexte& ctx, const std::string& occasion,
                                                             const Video& v) const {
  return solo::ViderDuMagasin(ctx, occasion, v, Magasin ? Magasin() : nullptr, Orphelins);
}

}  // namespace solo
