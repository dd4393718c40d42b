#pragma once
// The space routes over the server: the store seen as the circles' port, the account adapter and
// the ticketing one.
#include "internal/canal/espaces_handlers.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"

class Depot;
struct Serveur;

// The refund of an invitation's ticket, from the viewed order it was issued for.
class billetterieDuCercle final : public canal::BilletterieDuCercle {
 public:
  explicit billetterieDuCercle(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<canal::Instant>, Erreur> RemboursementDe(const Contexte& ctx,
                                                                       const std::string& commandeVueID) override;

 private:
  Depot& depot_;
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
