#pragma once
// The dancer profile: records, the rules a replacement must pass, and the store's port.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/refus.hpp"

namespace identite {

struct ProfilZone {
  std::string Libelle{};
  std::string Quartier{};
};

struct ProfilDanse {
  std::string Danse{};
  std::string Niveau{};
  int Annees = 0;
  std::string RoleDanse{};  // empty when not given
  int Musicalite = 0;       // 1 to 4, 0 when not given
  std::string Ecoles{};
};

struct Profil {
  std::string CompteID{};
  std::string Presentation{};
  std::string Genre{};
  int TailleCm = 0;  // 0 when not given
  bool VisibiliteRegionale = false;
  std::vector<ProfilZone> Zones{};
  std::vector<ProfilDanse> Danses{};
  std::vector<std::string> Materiel{};
  bool ConfirmerSuppressionVideo = true;
};

struct DepotProfil {
  virtual ~DepotProfil() = default;
  virtual std::expected<std::optional<Profil>, Erreur> ProfilDuCompte(const Contexte& ctx,
                                                                      const std::string& compteID) = 0;
  // The whole profile of CompteID, or nothing of it: after a failure the previous one is whole.
  virtual std::expected<void, Erreur> RemplacerProfil(const Contexte& ctx, const Profil& p) = 0;
};

// What the public view needs of the accounts.
struct ComptesPourProfil {
  virtual ~ComptesPourProfil() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) = 0;
};

// The body of PUT /v0/profil, as decoded.
struct ProfilZoneReq {
  std::string Libelle{};
  std::string Quartier{};
};
struct ProfilDanseReq {
  std::string Danse{};
  std::string Niveau{};
  long long Annees = 0;
  std::string RoleDanse{};
  long long Musicalite = 0;
  std::string Ecoles{};
};
struct ProfilReq {
  std::string Presentation{};
  std::string Genre{};
  long long TailleCm = 0;
  bool VisibiliteRegionale = false;
  std::vector<ProfilZoneReq> Zones{};
  std::vector<ProfilDanseReq> Danses{};
  std::vector<std::string> Materiel{};
  std::optional<bool> ConfirmerSuppressionVideo{};
};

inline constexpr std::size_t ZonesMax = 2;
// Both stores keep what PostgreSQL's smallint columns can hold, and a little sense besides: a
// number outside these bounds is the client's mistake, answered 400, never a failed write.
inline constexpr long long TailleCmMax = 300;
inline constexpr long long AnneesMax = 100;

// The profile a valid request stands for, or the first rule it breaks (400 with that rule's text).
std::expected<Profil, Refus> ProfilDepuisRequete(const std::string& compteID, const ProfilReq& req);

}  // namespace identite
