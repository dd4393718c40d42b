/*
 * Wires the social routes and shows them the video library through one adapter over the store.
 * That adapter checks ownership before a share, reads a shared video and its markers, and makes
 * the recipient's own copy.
 */
#include "racine/cablage/partage.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/solo/lecteur_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<video::Video, Erreur> videosDuProprietaire::CopierChezMoi(const Contexte& ctx,
                                                                       const video::Video& source,
                                                                       const std::string& nouveauProprietaire) {
  // Built from nothing: no object, thumbnail or device reference of the source can reach the copy,
  // so emptying or deleting the copy never touches the owner's stored objects.
  video::Video copie;
  // The copy belongs to the recipient from the start. Its identifier is not set here; the code
  // below takes it from the record the store returns.
  copie.CompteID = nouveauProprietaire;
  // The suffix is added without looking for an earlier one: "Salsa" becomes "Salsa (reçu)", and a
  // copy of that copy "Salsa (reçu) (reçu)".
  copie.Titre = source.Titre + " (reçu)";
  copie.Source = source.Source;
  copie.ReferenceExterne = source.ReferenceExterne;
  copie.DureeS = source.DureeS;
  auto creee = depot_.CreerVideo(ctx, copie);
  if (!creee) { return std::unexpected(creee.error()); }
  // Markers come after the creation because they are attached to the new record's identifier; they
  // are read under the source's.
  auto marqueurs = depot_.MarqueursDeVideo(ctx, source.ID);
  if (!marqueurs) { return std::unexpected(marqueurs.error()); }
  if (auto ok = depot_.RemplacerMarqueurs(ctx, creee->ID, *marqueurs); !ok) { return std::unexpected(ok.error()); }
  return creee;
}

std::expected<boost::json::array, Erreur> videosDuProprietaire::MarqueursDeLaVideo(const Contexte& ctx,
                                                                                 const std::string& videoID) {
  auto marqueurs = depot_.MarqueursDeVideo(ctx, videoID);
  if (!marqueurs) { return std::unexpected(marqueurs.error()); }
  return solo::MarqueursVues(*marqueurs);
}

std::expected<video::Video, Refus> videosDuProprietaire::MiennePourPartage(const Requete& r, const Compte& c) {
  return solo::Possedee(r, c, depot_);
}

// Looks up by identifier alone, with no owner test, unlike MiennePourPartage: the right to see the
// video is for the caller to settle.
std::expected<std::optional<video::Video>, Erreur> videosDuProprietaire::RelireLaVideoPartagee(
    const Contexte& ctx, const std::string& videoID) {
  return depot_.VideoParID(ctx, videoID);
}

// The namespace is required: a bare Vue would name this member and call itself without end.
boost::json::object videosDuProprietaire::Vue(const video::Video& v) { return video::Vue(v); }

groupePartage::groupePartage(Serveur& s)
    : comptes(*s.depot), videos(*s.depot), handlers{*s.depot, comptes, videos, *s.depot} {}

void enregistrerRoutesPartage(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupePartage>(s);
  multiplexeurQuiRetient m(mux, groupe);
  social::EnregistrerRoutesSocial(m, groupe->handlers, s);
}
