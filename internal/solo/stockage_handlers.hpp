#pragma once
// The storage group: the deposit lane's announcement and the account's usage, the working copy's
// and the thumbnail's deposits, reads and withdrawals, the administrators' expired reservations
// and the thumbnail's read address in a view.
#include <boost/json/fwd.hpp>

#include <functional>
#include <optional>
#include <string>

#include "internal/socle/compte.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/purge_reservations.hpp"
#include "internal/solo/stockage.hpp"

namespace solo {

struct HandlersStockage {
  DepotStockage& Depot;
  BornesDuCompte& Bornes;
  DepotLecteur& Lecteur;
  // Read at each call; null when no object store is configured.
  std::function<MagasinObjets*()> Magasin;
  // What the administrators' purge route runs.
  const PurgeDesReservations& Purge;

  void AnnoncerLaVoieDeDepot(Reponse& w, const Requete& r) const;
  void DecompterLeStockage(Reponse& w, const Requete& r, const Compte& c) const;
  void DemanderUnDepot(Reponse& w, const Requete& r, const Compte& c) const;
  void ConfirmerUnDepot(Reponse& w, const Requete& r, const Compte& c) const;
  void RetirerUnDepot(Reponse& w, const Requete& r, const Compte& c) const;
  void SignerUneLecture(Reponse& w, const Requete& r, const Compte& c) const;
  void DemanderUneVignette(Reponse& w, const Requete& r, const Compte& c) const;
  void ConfirmerUneVignette(Reponse& w, const Requete& r, const Compte& c) const;
  void RetirerUneVignette(Reponse& w, const Requete& r, const Compte& c) const;
  // The administrators' routes: the working copies reserved more than 24 hours ago and never
  // confirmed, and their purge.
  void ListerLesDepotsExpires(Reponse& w, const Requete& r, const Compte& c) const;
  void PurgerLesDepotsExpires(Reponse& w, const Requete& r, const Compte& c) const;

  // Adds a signed read address to the view's "vignette" object when a store is configured and
  // the thumbnail has arrived. Never fails: a signing failure is only logged.
  void PoserAdresseDeVignette(const Contexte& ctx, const Video& v, boost::json::object& vue) const;
  // That address alone; nothing without a store, an arrived thumbnail or a signature.
  std::optional<video::AdresseLecture> AdresseDeVignette(const Contexte& ctx, const Video& v) const;
  // The public view with the thumbnail's read address.
  boost::json::object VueVideoProprietaire(const Contexte& ctx, const Video& v) const;
};

void EnregistrerRoutesStockage(Multiplexeur& mux, const HandlersStockage& h, Gardes& g);

}  // namespace solo
