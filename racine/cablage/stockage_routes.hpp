#pragma once
// The storage group over the server: the store's storage operations and videos, the tier adapter
// and the server's object store.
#include <boost/json/fwd.hpp>

#include <memory>

#include "internal/solo/adresses_vignettes.hpp"
#include "internal/solo/stockage_handlers.hpp"
#include "racine/cablage/bornes_gratuit.hpp"

class Depot;
struct Serveur;

// Built once on the server record with its depot (Serveur::poserDepot): the storage routes, the
// administrators' and the import gate's, the thumbnail addresses of the views and the hourly purge
// all reach the storage operations through it.
struct groupeStockage {
  explicit groupeStockage(const Serveur& s);
  groupeStockage(const groupeStockage&) = delete;
  groupeStockage& operator=(const groupeStockage&) = delete;

  bornesDuMagasin bornes;
  solo::PurgeDesReservations purge;
  solo::HandlersStockage handlers;
};

// The thumbnail's read address in a video's view, through the storage group.
void poserAdresseDeVignette(const Serveur& s, const Contexte& ctx, const solo::Video& v, boost::json::object& vue);

// The listings' port over the server.
class adressesDeVignettes final : public solo::AdressesDeVignettes {
 public:
  explicit adressesDeVignettes(const Serveur& s) : s_(s) {}
  void PoserAdresseDeVignette(const Contexte& ctx, const solo::Video& v, boost::json::object& vue) override;
  std::optional<video::AdresseLecture> AdresseDeVignette(const Contexte& ctx, const solo::Video& v) override;

 private:
  const Serveur& s_;
};

// Step 16 of the route table; the group, for the import gate that mounts the deposit's handlers.
std::shared_ptr<const groupeStockage> enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s);
