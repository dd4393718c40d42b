/*
 * Wires the playlist routes over the store, with an adapter that answers whether a training
 * belongs to an account.
 */
#include "racine/cablage/playlists.hpp"

#include <memory>

#include "internal/solo/playlists_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<bool, Erreur> possessionDesEntrainements::EstAMoi(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& entrainementID) {
  auto e = depot_.EntrainementParID(ctx, entrainementID);
  if (!e) { return std::unexpected(e.error()); }
  // The presence test must come first, as it guards the dereference. A missing training and one of
  // another account both give false, so the caller cannot tell them apart; a failed read stays an
  // error.
  return *e && (*e)->CompteID == compteID;
}

namespace {

// Built once at start-up; the routes hold it.
struct groupePlaylists {
  explicit groupePlaylists(Depot& depot) : entrainements(depot), handlers{depot, entrainements} {}
  groupePlaylists(const groupePlaylists&) = delete;
  groupePlaylists& operator=(const groupePlaylists&) = delete;

  // Must stay above handlers, which is built from it. Copying is deleted because a copied handlers
  // could still refer to the first group's adapter.
  possessionDesEntrainements entrainements;
  solo::HandlersPlaylists handlers;
};

}  // namespace

void enregistrerRoutesPlaylists(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupePlaylists>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesPlaylists(m, groupe->handlers, s);
}
