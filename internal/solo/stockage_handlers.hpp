#pragma once
// The storage group's handlers that need no video: the deposit lane's announcement and the
// account's usage. The deposit and thumbnail routes join this group with their handlers.
#include <functional>

#include "internal/solo/bornes.hpp"
#include "internal/solo/magasin_objets.hpp"

namespace solo {

struct HandlersStockage {
  DepotUsageStockage& Depot;
  BornesDuCompte& Bornes;
  // Read at each call; null when no object store is configured.
  std::function<MagasinObjets*()> Magasin{};

  void AnnoncerLaVoieDeDepot(Reponse& w, const Requete& r) const;
  void DecompterLeStockage(Reponse& w, const Requete& r, const Compte& c) const;
};

void EnregistrerRoutesStockage(Multiplexeur& mux, const HandlersStockage& h, Gardes& g);

}  // namespace solo
