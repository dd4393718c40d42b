#pragma once
// The lecteur routes' handler group over the server: its store, its object store, its shares.
#include <expected>
#include <memory>
#include <string>

#include "internal/solo/lecteur_handlers.hpp"

class Depot;
struct Serveur;

// Empties a video's objects from the server's object store, as far as its record says they may be
// there, or notes them in the store's orphan journal when no object store is configured; the
// callers delete or clear the records afterwards.
std::expected<void, Erreur> viderDuMagasin(const Serveur& s, const Contexte& ctx, const std::string& occasion,
                                           const solo::Video& v);

// The emptying as the video deletion sees it.
class magasinDuServeur final : public solo::MagasinDuLecteur {
 public:
  explicit magasinDuServeur(const Serveur& s) : s_(s) {}
  std::expected<void, Erreur> ViderPourVideo(const Contexte& ctx, const solo::Video& v,
                                             const std::string& occasion) override;

 private:
  const Serveur& s_;
};

// Counts a video's shares, and those that allowed a copy, from the sharing area's store.
class partagesDuDepot final : public solo::PartagesDuLecteur {
 public:
  explicit partagesDuDepot(Depot& depot) : depot_(depot) {}
  std::expected<solo::EmportSuppression, Erreur> CeQueLaSuppressionEmporte(const Contexte& ctx,
                                                                          const std::string& videoID) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeLecteur {
  explicit groupeLecteur(Serveur& s);
  groupeLecteur(const groupeLecteur&) = delete;
  groupeLecteur& operator=(const groupeLecteur&) = delete;

  magasinDuServeur magasin;
  partagesDuDepot partages;
  solo::HandlersLecteur handlers;
};

// Step 10 of the route table; the group, for the import gate that mounts some of its handlers.
std::shared_ptr<groupeLecteur> enregistrerRoutesLecteur(Multiplexeur& mux, Serveur& s);
