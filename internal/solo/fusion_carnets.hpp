#pragma once
// Merging one notebook entry (teacher, personal place, event) into another of the same account,
// and the tombstones that keep an absorbed identifier meaning its survivor.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"

namespace solo {

// The domain words of tombstones, also the names of the notebook tables.
inline constexpr std::string_view kDomaineProf = "prof";
inline constexpr std::string_view kDomaineLieuPerso = "lieu_perso";
inline constexpr std::string_view kDomaineEvenement = "evenement";

// One absorbed identifier and the entry it now stands for.
struct FusionCarnet {
  std::string ID{};
  std::string CompteID{};
  std::string Domaine{};  // kDomaineProf, kDomaineLieuPerso or kDomaineEvenement
  std::string AbsorbeID{};
  std::string SurvivantID{};
  std::chrono::system_clock::time_point Le{};
};

struct BilanFusion {
  // Teacher: videos the absorbed teacher was on; place or event: sheets re-pointed.
  std::int64_t Rattachements = 0;
  // Teacher only: "conserve" (both had a teacher-scope setting, the survivor's stays), "adopte"
  // (only the absorbed one had one, the survivor takes it), empty (the absorbed one had none).
  std::string Reglage{};
  std::int64_t LiensSuivis = 0;  // teacher only: links added to the survivor
};

// Either entry missing, another account's, or both the same: nothing was changed.
inline constexpr ErreurNommee ErrFusionIntrouvable{"entrée de carnet introuvable pour la fusion"};

// Identifiers here are bare UUIDs. A merge changes everything or nothing.
struct DepotFusionCarnets {
  virtual ~DepotFusionCarnets() = default;
  virtual std::expected<BilanFusion, Erreur> FusionnerProf(const Contexte& ctx, const std::string& compteID,
                                                           const std::string& absorbeID,
                                                           const std::string& survivantID) = 0;
  virtual std::expected<BilanFusion, Erreur> FusionnerLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& absorbeID,
                                                                const std::string& survivantID) = 0;
  virtual std::expected<BilanFusion, Erreur> FusionnerEvenement(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& absorbeID,
                                                                const std::string& survivantID) = 0;
  // The survivor of the tombstone of that absorbed identifier, empty when there is none. Never an
  // error: a lookup that fails counts as no tombstone, and the caller answers as for a missing entry.
  virtual std::expected<std::string, Erreur> ResoudreFusionCarnet(const Contexte& ctx, const std::string& compteID,
                                                                  std::string_view domaine,
                                                                  const std::string& id) = 0;
};

// Notebook identifiers resolved through the tombstones: the entry when it is the account's; else the
// survivor of the tombstone of that identifier when the survivor is the account's; else none. One
// hop only: each merge re-points the older tombstones, so a survivor is never itself absorbed. A
// store failure at any step is logged and counts as none.
class CarnetsResolusParFusion final : public CarnetsResolus {
 public:
  CarnetsResolusParFusion(DepotProfs& profs, DepotCarnetsPerso& perso, DepotFusionCarnets& fusions)
      : profs_(profs), perso_(perso), fusions_(fusions) {}
  // ProfsResolus
  std::optional<Prof> ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                   const std::string& profID) override;
  // LieuxEtEvenementsResolus
  std::optional<LieuPerso> ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                             const std::string& id) override;
  std::optional<Evenement> ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                             const std::string& id) override;

 private:
  DepotProfs& profs_;
  DepotCarnetsPerso& perso_;
  DepotFusionCarnets& fusions_;
};

// The account's entries as the merge routes name them, each resolved through the tombstones.
struct CarnetsDuCompte {
  virtual ~CarnetsDuCompte() = default;
  // The entry of the path wildcard "id", or the refusal to answer (the domain's 404).
  virtual std::expected<std::string, Refus> ProfDeLURL(const Requete& r, const Compte& c) = 0;
  virtual std::expected<std::string, Refus> LieuPersoDeLURL(const Requete& r, const Compte& c) = 0;
  virtual std::expected<std::string, Refus> EvenementDeLURL(const Requete& r, const Compte& c) = 0;
  // The resolved entry and its view in `vue`; nothing when none resolves.
  virtual std::optional<std::string> SurvivantDuProf(const Contexte& ctx, const std::string& compteID,
                                                     const std::string& id, boost::json::object& vue) = 0;
  virtual std::optional<std::string> SurvivantDuLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                          const std::string& id, boost::json::object& vue) = 0;
  virtual std::optional<std::string> SurvivantDeLEvenement(const Contexte& ctx, const std::string& compteID,
                                                           const std::string& id, boost::json::object& vue) = 0;
};

}  // namespace solo
