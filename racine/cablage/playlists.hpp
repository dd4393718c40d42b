#pragma once
// The playlists over the server's store, with the trainings' ownership seen as the playlists' port.
#include "internal/solo/playlists.hpp"
#include "internal/socle/http_fwd.hpp"

class Depot;
struct Serveur;

// Yes only for a training of that account; a store error passes through unchanged.
class possessionDesEntrainements final : public solo::EntrainementsPourPlaylists {
 public:
  explicit possessionDesEntrainements(Depot& depot) : depot_(depot) {}
  std::expected<bool, Erreur> EstAMoi(const Contexte& ctx, const std::string& compteID,
                                      const std::string& entrainementID) override;

 private:
  Depot& depot_;
};

// Step 35 of the route table.
void enregistrerRoutesPlaylists(Multiplexeur& mux, Serveur& s);
