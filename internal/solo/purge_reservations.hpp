#pragma once
// The purge of the expired reservations, for the administrators' route and for the server's own
// hourly run: reservations (working copies and thumbnails) older than AgeReservationExpiree, each
// freed by a conditional write, so that processes purging together never undo a confirmation nor
// each other; then the keys a lane left once every address signed for them has expired.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/orphelins.hpp"
#include "internal/solo/stockage.hpp"

namespace solo {

// What one purge of the expired reservations did.
struct BilanPurge {
  bool MagasinDormant = false;  // no object store: nothing was purged, the reservations stay
  std::int64_t Expires = 0;     // reservations found expired
  std::int64_t Purges = 0;
  std::int64_t Confirmees = 0;  // confirmed (or asked for again) since they were read: left alone
  // Asked for again at the key of an arrived copy: what the key held passed the confirmation's
  // checks and stands confirmed.
  std::int64_t Reconfirmees = 0;
  std::int64_t ClesQuitteesRetirees = 0;  // keys a lane left, removed once their addresses expired
  std::vector<std::pair<std::string, std::string>> Echecs{};  // key and the store's message
};

struct PurgeDesReservations {
  DepotStockage& Depot;
  BornesDuCompte& Bornes;
  DepotLecteur& Lecteur;
  JournalDesOrphelins& Orphelins;
  // Read at each run; null when no object store is configured.
  std::function<MagasinObjets*()> Magasin{};
  // The owner of an expired reservation, whose tier applies when the purge confirms what the key
  // holds; none for an account no longer there.
  std::function<std::expected<std::optional<Compte>, Erreur>(const Contexte&, const std::string&)> CompteDe{};

  // One run at `maintenant`. One reservation asked for again at the key of an arrived copy is
  // confirmed with what the key holds when that passes the confirmation's checks, and only
  // removed otherwise. Then the keys a lane left more than VieMaxAdresseDepot ago are removed
  // again, for the bytes their addresses wrote.
  std::expected<BilanPurge, Erreur> Purger(const Contexte& ctx, video::Instant maintenant) const;
};

}  // namespace solo
