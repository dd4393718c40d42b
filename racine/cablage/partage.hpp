#pragma once
// The social routes' handler group over the server: its store, the accounts by initial, the videos.
#include <expected>
#include <optional>
#include <string>

#include "internal/social/partages_handlers.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"

class Depot;
struct Serveur;

// The video library as the shares see it, over the store's records and markers.
class videosDuProprietaire final : public social::VideosDuProprietaire {
 public:
  explicit videosDuProprietaire(Depot& depot) : depot_(depot) {}
  std::expected<video::Video, Erreur> CopierChezMoi(const Contexte& ctx, const video::Video& source,
                                                    const std::string& nouveauProprietaire) override;
  std::expected<boost::json::array, Erreur> MarqueursDeLaVideo(const Contexte& ctx,
                                                               const std::string& videoID) override;
  std::expected<video::Video, Refus> MiennePourPartage(const Requete& r, const Compte& c) override;
  std::expected<std::optional<video::Video>, Erreur> RelireLaVideoPartagee(const Contexte& ctx,
                                                                           const std::string& videoID) override;
  boost::json::object Vue(const video::Video& v) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupePartage {
  explicit groupePartage(Serveur& s);
  groupePartage(const groupePartage&) = delete;
  groupePartage& operator=(const groupePartage&) = delete;

  comptesPseudonymes comptes;
  videosDuProprietaire videos;
  social::HandlersSocial handlers;
};

// Step 18 of the route table: contacts, shares, reports and moderation.
void enregistrerRoutesPartage(Multiplexeur& mux, Serveur& s);
