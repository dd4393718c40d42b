#pragma once
// The space routes over the server: the store seen as the circles' port, the account adapter and
// the ticketing one.
#include "internal/canal/espaces_handlers.hpp"
#include "racine/comptes_pseudonymes.hpp"

class Depot;
struct Serveur;

// No ticketing store yet: no invitation is attached to an order, so no refund is ever found.
class billetterieDuCercle final : public canal::BilletterieDuCercle {
 public:
  std::expected<std::optional<canal::Instant>, Erreur> RemboursementDe(const Contexte& ctx,
                                                                       const std::string& commandeVueID) override;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeEspaces {
  explicit groupeEspaces(Depot& depot);
  groupeEspaces(const groupeEspaces&) = delete;
  groupeEspaces& operator=(const groupeEspaces&) = delete;

  comptesPseudonymes comptes;
  billetterieDuCercle billetterie;
  canal::HandlersCanal handlers;
};

// Step 20 of the route table. The circle feed joins it with the announcements.
void enregistrerRoutesEspaces(Multiplexeur& mux, Serveur& s);
