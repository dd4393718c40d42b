#pragma once
// The dancer profile's handler group over the server's store.
#include "internal/identite/profil_handlers.hpp"

class Depot;

// The store's CompteParID seen as the profile's port.
class comptesPourProfil final : public identite::ComptesPourProfil {
 public:
  explicit comptesPourProfil(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold references into it, so it outlives serving.
struct groupeProfil {
  explicit groupeProfil(Depot& depot);
  groupeProfil(const groupeProfil&) = delete;
  groupeProfil& operator=(const groupeProfil&) = delete;

  comptesPourProfil comptes;
  identite::HandlersProfil handlers;
};

struct Serveur;
// Step of the route table: the group over the server's store, then the area's registration. The
// routes hold the group, so it lives exactly as long as the table that serves them.
void enregistrerRoutesProfil(Multiplexeur& mux, Serveur& s);
