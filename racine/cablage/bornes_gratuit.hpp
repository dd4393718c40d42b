#pragma once
// The free tier at the server: the adapter that meets the deposits' BornesDuCompte over the
// store's grants and usage, and the texts its refusals are made of.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>

#include "internal/bornes/acces_complet.hpp"
#include "internal/solo/bornes.hpp"

// 210 gives "3 min 30", 605 "10 min 05", 45.4 "45 s": seconds rounded half up.
std::string dureeEnMots(double s);
// Bytes in MiB with one decimal: 17000000 gives "16.2 Mio".
std::string mio(std::int64_t octets);
// The four free-tier limits: {"duree_max_s", "taille_max_octets", "videos_max", "volume_max_octets"}.
boost::json::object vueBornesGratuit();

class bornesDuMagasin final : public solo::BornesDuCompte {
 public:
  bornesDuMagasin(bornes::DepotAccesComplet& acces, solo::DepotUsageStockage& usage) : acces_(acces), usage_(usage) {}

  std::expected<boost::json::object, Erreur> FragmentDuPalier(const Contexte& ctx, const Compte& compte) override;
  std::expected<solo::Refus507, Erreur> RefusAuQuota(const Contexte& ctx, const Compte& compte,
                                                     const video::Video& v) override;
  std::expected<solo::Refus507, Erreur> RefusAuDepot(const Contexte& ctx, const Compte& compte, const video::Video& v,
                                                     std::int64_t tailleAnnoncee) override;
  std::expected<std::optional<solo::BorneDesCopies>, Erreur> BorneDesCopiesDe(const Contexte& ctx,
                                                                             const Compte& compte) override;
  std::expected<solo::Refus507, Erreur> RefusALaConfirmation(const Contexte& ctx, const Compte& compte,
                                                             const video::Video& v, std::int64_t tailleReelle) override;

  // Whether the free-tier limits bind this account.
  std::expected<bool, Erreur> bornesApplicables(const Contexte& ctx, const Compte& compte);

 private:
  std::expected<solo::Refus507, Erreur> refusPourLaPlace(const Contexte& ctx, const Compte& compte,
                                                         const video::Video& v, std::int64_t nouvelleTaille);

  bornes::DepotAccesComplet& acces_;
  solo::DepotUsageStockage& usage_;
};
