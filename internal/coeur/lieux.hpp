#pragma once
// Community places: public spots, studios and homes with their practical facts, confirmed by the
// reviews of members after a visit. A home never carries an exact address nor a point.
#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/parcours.hpp"

namespace coeur {

inline constexpr std::array<std::string_view, 3> typesLieuValides{"public", "studio", "domicile"};
// The memory store's refusal of a point on a home, worded as PostgreSQL's constraint is named.
inline constexpr std::string_view kDomicileSansPoint =
    "un domicile n'a jamais de coordonnée exacte (ck_lieu_domicile_sans_point)";

struct Lieu {
  std::string ID{};
  std::string CreateurID{};  // empty once detached
  std::string Type{};        // "public", "studio" or "domicile"
  std::string Nom{};
  std::string Quartier{};
  std::string AdresseExacte{};  // empty for a home
  std::string Sol{};
  std::string Surface{};
  bool Couvert = false;
  bool Miroir = false;
  bool Sono = false;
  std::string StatutVerif{};  // "a_confirmer" or "verifie"
  std::chrono::system_clock::time_point CreeLe{};
  std::optional<::Coordonnee> Coordonnee{};
};

struct LieuSitue : Lieu {
  std::optional<double> DistanceM{};  // none without a starting point or without a point
};

// What the presences read of the places.
struct Lieux {
  virtual ~Lieux() = default;
  virtual std::expected<std::optional<Lieu>, Erreur> LieuParID(const Contexte& ctx, const std::string& id) = 0;
};

struct DepotLieux : public virtual Lieux {
  // Returned with its identifier, "a_confirmer" and its creation time; a home with a point fails.
  virtual std::expected<Lieu, Erreur> CreerLieu(const Contexte& ctx, const Lieu& l) = 0;
  // Every place with its distance, handed to `chacun` one after the other: nearest first, then the
  // places without distance; equal or absent distances oldest first. A place handed over lives only
  // for that call, so the whole referential is never held as records.
  virtual std::expected<void, Erreur> ParcourirReferentiel(const Contexte& ctx, const std::optional<Coordonnee>& depart,
                                                           const std::function<void(const LieuSitue&)>& chacun) = 0;
  // The same places in one list.
  std::expected<std::vector<LieuSitue>, Erreur> Referentiel(const Contexte& ctx,
                                                            const std::optional<Coordonnee>& depart);
  // The places the account deposited, oldest first.
  virtual std::expected<std::vector<Lieu>, Erreur> LieuxDuCompte(const Contexte& ctx, const std::string& compteID) = 0;
  // The same list, one record at a time as the store reads it (parcours.hpp).
  virtual std::expected<void, Erreur> ParcourirLieuxDuCompte(const Contexte& ctx, const std::string& compteID,
                                                             const Visiteur<Lieu>& chaque) = 0;
  // Bare place identifiers: by review time on PostgreSQL, by identifier in memory (no time kept).
  virtual std::expected<std::vector<std::string>, Erreur> AvisLieuDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) = 0;
  // A second review of the same pair adds nothing.
  virtual std::expected<void, Erreur> AjouterAvisLieu(const Contexte& ctx, const std::string& lieuID,
                                                      const std::string& compteID) = 0;
  virtual std::expected<std::int64_t, Erreur> CompterAvisLieu(const Contexte& ctx, const std::string& lieuID) = 0;
  // A missing place changes nothing.
  virtual std::expected<void, Erreur> MarquerLieuVerifie(const Contexte& ctx, const std::string& lieuID) = 0;
  // A home is refused; a missing place changes nothing.
  virtual std::expected<void, Erreur> MajCoordonneesLieu(const Contexte& ctx, const std::string& lieuID,
                                                         double latitude, double longitude) = 0;
};

struct GeocodeurLieux {
  virtual ~GeocodeurLieux() = default;
  // None for a home, when the geocoder is dormant, fails or finds nothing.
  virtual std::optional<Coordonnee> PourLieu(const Contexte& ctx, const Lieu& l) = 0;
};

bool TypeLieuValide(std::string_view type);
// The search text of a place: its address, else its name; then its district; joined by ", ".
std::string RequeteDeGeocodage(const Lieu& l);
// The view, keys in byte order, for either end (EcrivainJSON, ConstructeurJSON); with a distance,
// the situated view of the list, which adds "distance_m".
template <class E>
void EcrireVueLieu(E& e, const Lieu& l, const std::optional<double>* distance);
boost::json::object VueLieu(const Lieu& l);
boost::json::object lieuVueSituee(const LieuSitue& l);

}  // namespace coeur
