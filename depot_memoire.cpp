#include "depot_memoire.hpp"

#include <utility>

#include "acces_complet.hpp"

DepotMemoire::DepotMemoire(identite::Horloge horloge)
    : identite::ComptesMemoire(etat.Identite, std::move(horloge)), bornes::PaliersMemoire(etat.Bornes) {
  // The memory store starts with the founder's grant, as migration 0034 seeds PostgreSQL.
  etat.Bornes.AccesComplet = accesCompletAmorce();
}

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge) {
  return std::make_unique<DepotMemoire>(std::move(horloge));
}
