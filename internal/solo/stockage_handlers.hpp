#pragma once
// The storage group: the deposit lane's announcement and the account's usage, the working copy's
// and the thumbnail's deposits, reads and withdrawals, the administrators' expired reservations
// and the emptying of a video's objects.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/orphelins.hpp"
#include "internal/solo/stockage.hpp"

namespace solo {

// What one purge of the expired reservations did.
struct BilanPurge {
  bool MagasinDormant = false;  // no object store: nothing was purged, the reservations stay
  std::int64_t Expires = 0;     // reservations found expired
  std::int64_t Purges = 0;
  std::int64_t Confirmees = 0;  // confirmed (or asked for again) since they were read: left alone
  // Asked for again at the key of an arrived copy: what the key held passed the confirmation's
  // checks and stands confirmed.
  std::int64_t Reconfirmees = 0;
  std::int64_t ClesQuitteesRetirees = 0;  // keys a lane left, removed once their addresses expired
  std::vector<std::pair<std::string, std::string>> Echecs{};  // key and the store's message
};

struct HandlersStockage {
  DepotStockage& Depot;
  BornesDuCompte& Bornes;
  DepotLecteur& Lecteur;
  JournalDesOrphelins& Orphelins;
  // Read at each call; null when no object store is configured.
  std::function<MagasinObjets*()> Magasin{};
  // The owner of an expired reservation, whose tier the purge applies when it confirms what the
  // key holds; none for an account no longer there.
  std::function<std::expected<std::optional<Compte>, Erreur>(const Contexte&, const std::string&)> CompteDe{};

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
  // The purge itself, for the route and for the server's own hourly run: reservations (working
  // copies and thumbnails) older than AgeReservationExpiree at `maintenant`, each freed by a
  // conditional write, so that processes purging together never undo a confirmation nor each
  // other. One asked for again at the key of an arrived copy is confirmed with what the key holds
  // when that passes the confirmation's checks, and only removed otherwise. Then the keys a lane
  // left more than VieMaxAdresseDepot ago are removed again, for the bytes their addresses wrote.
  std::expected<BilanPurge, Erreur> PurgerDepotsExpires(const Contexte& ctx, video::Instant maintenant) const;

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
