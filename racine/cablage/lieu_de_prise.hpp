#pragma once
// The shooting-zone routes' handler group over the server's store.
#include "internal/identite/lieu_de_prise_handlers.hpp"

class Depot;
struct Serveur;

// The caller's own videos: the notebook's ownership check and its record read, over the store.
class porteDesVideos final : public identite::VideosDuCompte {
 public:
  explicit porteDesVideos(Depot& depot) : depot_(depot) {}
  std::expected<video::Video, Refus> Mienne(const Requete& r, const Compte& c) override;
  std::expected<std::optional<video::Video>, Erreur> Relire(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// The store's CompteParID, read after a write.
class comptesRelus final : public identite::ComptesRelus {
 public:
  explicit comptesRelus(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeLieuDePrise {
  explicit groupeLieuDePrise(Depot& depot);
  groupeLieuDePrise(const groupeLieuDePrise&) = delete;
  groupeLieuDePrise& operator=(const groupeLieuDePrise&) = delete;

  porteDesVideos videos;
  comptesRelus comptes;
  identite::HandlersLieuDePrise handlers;
};

// Step 7 of the route table.
void enregistrerRoutesLieuDePrise(Multiplexeur& mux, Serveur& s);
