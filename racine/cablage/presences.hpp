#pragma once
// The presence routes over the server (step 27) and the initials they show.
#include <string>

#include "internal/coeur/presences.hpp"
#include "internal/socle/http_fwd.hpp"

class Depot;
struct Serveur;

// The account's public initial; empty when the read fails or the account is gone.
class pseudonymesDuDepot final : public coeur::Pseudonymes {
 public:
  explicit pseudonymesDuDepot(Depot& depot) : depot_(depot) {}
  std::expected<std::map<std::string, std::string>, Erreur> InitialesDe(
      const Contexte& ctx, const std::vector<std::string>& compteIDs) override;

 private:
  Depot& depot_;
};

void enregistrerRoutesPresences(Multiplexeur& mux, Serveur& s);
