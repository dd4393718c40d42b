#include "depot_memoire.hpp"

#include <utility>

DepotMemoire::DepotMemoire(identite::Horloge horloge) : identite::ComptesMemoire(etat.Identite, std::move(horloge)) {}

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge) {
  return std::make_unique<DepotMemoire>(std::move(horloge));
}
