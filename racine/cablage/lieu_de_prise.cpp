/*
 * Wires the shooting-zone routes through two small adapters over one store: one for the caller's
 * videos, one for reading accounts again.
 */
#include "racine/cablage/lieu_de_prise.hpp"

#include <memory>

#include "internal/solo/lecteur_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<video::Video, Refus> porteDesVideos::Mienne(const Requete& r, const Compte& c) {
  return solo::Possedee(r, c, depot_);
}

// Makes no ownership check, unlike Mienne, so it suits an identifier that has already passed that
// one. An absent video is an empty optional, not an error.
std::expected<std::optional<video::Video>, Erreur> porteDesVideos::Relire(const Contexte& ctx, const std::string& id) {
  return depot_.VideoParID(ctx, id);
}

std::expected<std::optional<Compte>, Erreur> comptesRelus::CompteFrais(const Contexte& ctx, const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

// The adapters are declared before handlers because it is built from them.
groupeLieuDePrise::groupeLieuDePrise(Depot& depot) : videos(depot), comptes(depot), handlers{depot, videos, comptes} {}

void enregistrerRoutesLieuDePrise(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeLieuDePrise>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesLieuDePrise(m, groupe->handlers, s);
}
