#pragma once
// The geocoder over the server: the adapters the zone and place handlers reach it through, and the
// catch-up route that geocodes an existing place.
#include <expected>
#include <optional>
#include <string>

#include "internal/coeur/lieux.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

struct Serveur;

inline const ErreurNommee errGeocodeurDormant{"géocodeur non configuré"};

// The zone's name is the whole query; fails when no geocoder is configured.
class geocodeurDuServeur final : public coeur::GeocodeurZones {
 public:
  explicit geocodeurDuServeur(const Serveur& s) : s_(s) {}
  std::expected<std::optional<Coordonnee>, Erreur> Chercher(const Contexte& ctx, const std::string& nom) override;

 private:
  const Serveur& s_;
};

class geocodeurDeLieux final : public coeur::GeocodeurLieux {
 public:
  explicit geocodeurDeLieux(const Serveur& s) : s_(s) {}
  std::optional<Coordonnee> PourLieu(const Contexte& ctx, const coeur::Lieu& l) override;

 private:
  const Serveur& s_;
};

// A place's point at its creation: never for a home, none when dormant; a failure is logged.
std::optional<Coordonnee> geocoderLieuPublic(const Serveur& s, const Contexte& ctx, const coeur::Lieu& l);

// POST /v0/admin/lieux/{id}/geocoder, for the service gate or an administrator.
void handleAdminGeocoderLieu(Serveur& s, Reponse& w, const Requete& r);
void enregistrerRoutesRattrapageGeocodage(Multiplexeur& mux, Serveur& s);
