#pragma once
// The local gate and the terms over the server's store: steps 2 and 3 of the route table.
#include "internal/identite/conditions.hpp"
#include "internal/identite/porte_locale.hpp"
#include "internal/socle/http_fwd.hpp"

class Depot;
struct Serveur;

// The store's account reads and writes and its sign-out, seen as the local gate's port.
class depotPorteLocale final : public identite::DepotPorteLocale {
 public:
  explicit depotPorteLocale(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx, const std::string& email) override;
  std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) override;
  std::expected<void, Erreur> SupprimerSession(const Contexte& ctx, const std::string& hash) override;

 private:
  Depot& depot_;
};

// The store's CompteParID, for the re-read after an acceptance.
class comptesPourConditions final : public identite::ComptesPourConditions {
 public:
  explicit comptesPourConditions(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// Sign-up, sign-in, sign-out and the own account, with the server's sessions, account view and
// derivation queue.
void enregistrerRoutesAuth(Multiplexeur& mux, Serveur& s);
// The current terms version and their acceptance.
void enregistrerRoutesConsentement(Multiplexeur& mux, Serveur& s);
