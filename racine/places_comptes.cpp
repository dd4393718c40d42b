/*
 * Counts the places each account holds, under one mutex. Prendre adds one and hands out a Place,
 * whose destructor gives it back through rendre.
 */
#include "racine/places_comptes.hpp"

#include <utility>

// The source is left null, so a moved place is given back once.
PlacesParCompte::Place::Place(Place&& autre) noexcept
    : places_(std::exchange(autre.places_, nullptr)), compteID_(std::move(autre.compteID_)) {}

PlacesParCompte::Place::~Place() {
  if (places_ != nullptr) { places_->rendre(compteID_); }
}

std::optional<PlacesParCompte::Place> PlacesParCompte::Prendre(const std::string& compteID) {
  std::lock_guard verrou(mu_);
  int& n = tenues_[compteID];
  if (n >= parCompte_) { return std::nullopt; }
  ++n;
  // The temporary is moved into the optional and destroyed while mu_ is still held; being null by
  // then, it does not call rendre, which would lock mu_ again.
  return Place(*this, compteID);
}

int PlacesParCompte::Tenues(const std::string& compteID) {
  std::lock_guard verrou(mu_);
  auto it = tenues_.find(compteID);
  return it == tenues_.end() ? 0 : it->second;
}

void PlacesParCompte::rendre(const std::string& compteID) {
  std::lock_guard verrou(mu_);
  auto it = tenues_.find(compteID);
  if (it == tenues_.end()) { return; }
  // Emptied entries go, so the map holds only the accounts being served.
  if (--it->second <= 0) { tenues_.erase(it); }
}
