#pragma once
// Session wiring of the server: the account reader the sessions need, and the account view.
#include <boost/json/fwd.hpp>

#include "internal/identite/sessions.hpp"

class Depot;
struct Serveur;

// CompteFrais is the store's CompteParID: the account read afresh on every request.
class comptesDeSession final : public identite::ComptesDeSession {
 public:
  explicit comptesDeSession(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// A Sessions over the server's store and cookie flag; `comptes` must outlive it.
identite::Sessions sessions(const Serveur& s, comptesDeSession& comptes);

// The account view with the shooting-zone regime fragment: 18 keys.
boost::json::object compteVue(const Compte& c);
