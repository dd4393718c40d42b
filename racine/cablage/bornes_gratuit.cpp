#include "racine/cablage/bornes_gratuit.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include "internal/socle/compte.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/stockage.hpp"

std::string dureeEnMots(double s) {
  const auto total = static_cast<long long>(std::floor(s + 0.5));
  if (total < 60) { return fmt::format("{} s", total); }
  if (total % 60 == 0) { return fmt::format("{} min", total / 60); }
  return fmt::format("{} min {:02}", total / 60, total % 60);
}

std::string mio(std::int64_t octets) { return fmt::format("{:.1f} Mio", static_cast<double>(octets) / 1048576.0); }

boost::json::object vueBornesGratuit() {
  boost::json::object o{{"duree_max_s", solo::DureeMaxGratuitS},
                        {"taille_max_octets", solo::TailleMaxGratuitOctets},
                        {"volume_max_octets", solo::VolumeMaxGratuitOctets},
                        {"videos_max", solo::VideosMaxGratuit}};
  TrierCles(o);
  return o;
}

namespace {

solo::Refus507 refus(std::string code, std::string message) { return Refus{507, std::move(message), std::move(code)}; }

}  // namespace

std::expected<bool, Erreur> bornesDuMagasin::bornesApplicables(const Contexte& ctx, const Compte& compte) {
  // A grant names an address, not a person: until the account has proved it holds that address,
  // the grant is not its to use.
  if (!compte.EmailVerifie) { return true; }
  auto a = acces_.AccesCompletParEmail(ctx, compte.EmailPrincipal);
  if (!a) { return std::unexpected(a.error()); }
  return !a->has_value();
}

std::expected<boost::json::object, Erreur> bornesDuMagasin::FragmentDuPalier(const Contexte& ctx,
                                                                             const Compte& compte) {
  auto applicables = bornesApplicables(ctx, compte);
  if (!applicables) { return std::unexpected(applicables.error()); }
  if (!*applicables) { return boost::json::object{{"acces_complet", true}}; }
  return boost::json::object{{"acces_complet", false}, {"bornes", vueBornesGratuit()}};
}

std::expected<solo::Refus507, Erreur> bornesDuMagasin::RefusAuQuota(const Contexte& ctx, const Compte& compte,
                                                                    const video::Video& v) {
  auto applicables = bornesApplicables(ctx, compte);
  if (!applicables) { return std::unexpected(applicables.error()); }
  if (!*applicables) { return std::nullopt; }
  auto u = usage_.UsageStockage(ctx, compte.ID);
  if (!u) { return std::unexpected(u.error()); }
  // Parked reservations take a place as arrived copies do, else an account keeps in the store many
  // times what its tier holds; asking again for the same video replaces its own reservation.
  // A record read without its reservation time (the video reads on PostgreSQL leave it out) is
  // taken for open: at worst an expired one of its own, about to be purged, is not held against it.
  const bool laSienneOuverte =
      v.Objet && !v.Objet->Cle.empty() && !v.Objet->DeposeLe &&
      (!v.Objet->ReserveLe || *v.Objet->ReserveLe > std::chrono::system_clock::now() - solo::AgeReservationExpiree);
  if (u->Fichiers + u->ReservesOuvertes - (laSienneOuverte ? 1 : 0) >= solo::VideosMaxGratuit) {
    return solo::RefusDuQuota();
  }
  return std::nullopt;
}

std::expected<solo::Refus507, Erreur> bornesDuMagasin::RefusAuDepot(const Contexte& ctx, const Compte& compte,
                                                                    const video::Video& v,
                                                                    std::int64_t tailleAnnoncee) {
  auto applicables = bornesApplicables(ctx, compte);
  if (!applicables) { return std::unexpected(applicables.error()); }
  if (!*applicables) { return std::nullopt; }
  if (v.DureeS > solo::DureeMaxGratuitS) {
    return refus("duree_hors_gratuit",
                 fmt::format("cette vidéo dure {} — ton compte emporte les vidéos jusqu'à {}. Elle reste entière sur "
                             "ton appareil : tu peux en extraire un passage plus court pour l'emporter.",
                             dureeEnMots(v.DureeS), dureeEnMots(solo::DureeMaxGratuitS)));
  }
  if (tailleAnnoncee <= solo::TailleMaxGratuitOctets) { return refusPourLaPlace(ctx, compte, v, tailleAnnoncee); }
  return refus("taille_hors_gratuit",
               fmt::format("cette copie pèse {} — ton compte emporte les vidéos jusqu'à {} pièce.", mio(tailleAnnoncee),
                           mio(solo::TailleMaxGratuitOctets)));
}

std::expected<std::optional<solo::BorneDesCopies>, Erreur> bornesDuMagasin::BorneDesCopiesDe(const Contexte& ctx,
                                                                                            const Compte& compte) {
  auto applicables = bornesApplicables(ctx, compte);
  if (!applicables) { return std::unexpected(applicables.error()); }
  if (!*applicables) { return std::nullopt; }
  return solo::BorneDesCopies{.Fichiers = solo::VideosMaxGratuit, .VolumeOctets = solo::VolumeMaxGratuitOctets};
}

std::expected<solo::Refus507, Erreur> bornesDuMagasin::RefusALaConfirmation(const Contexte& ctx, const Compte& compte,
                                                                            const video::Video& v,
                                                                            std::int64_t tailleReelle) {
  auto applicables = bornesApplicables(ctx, compte);
  if (!applicables) { return std::unexpected(applicables.error()); }
  if (!*applicables) { return std::nullopt; }
  // The count was checked when each address was issued; several reserved at once would all pass
  // it, so it is checked again when a copy that does not count yet comes to count.
  if (!v.Objet || !v.Objet->DeposeLe) {
    auto u = usage_.UsageStockage(ctx, compte.ID);
    if (!u) { return std::unexpected(u.error()); }
    if (u->Fichiers >= solo::VideosMaxGratuit) { return solo::RefusDuQuota(); }
  }
  if (tailleReelle <= solo::TailleMaxGratuitOctets) { return refusPourLaPlace(ctx, compte, v, tailleReelle); }
  return refus("taille_hors_gratuit",
               fmt::format("le fichier déposé pèse {} — ton compte emporte les vidéos jusqu'à {} pièce. Dépôt retiré.",
                           mio(tailleReelle), mio(solo::TailleMaxGratuitOctets)));
}

std::expected<solo::Refus507, Erreur> bornesDuMagasin::refusPourLaPlace(const Contexte& ctx, const Compte& compte,
                                                                        const video::Video& v,
                                                                        std::int64_t nouvelleTaille) {
  auto u = usage_.UsageStockage(ctx, compte.ID);
  if (!u) { return std::unexpected(u.error()); }
  // A copy of this video that has already arrived is in the usage: replacing it must not count it twice.
  const std::int64_t actuelle = (v.Objet && v.Objet->DeposeLe) ? v.Objet->TailleOctets : 0;
  if (u->VolumeOctets + nouvelleTaille - actuelle <= solo::VolumeMaxGratuitOctets) { return std::nullopt; }
  return refus("volume_hors_gratuit",
               fmt::format("ton compte garde déjà {} sur les {} qu'il emporte — cette vidéo ne le rejoindra pas. Elle "
                           "reste entière sur ton appareil.",
                           mio(u->VolumeOctets - actuelle), mio(solo::VolumeMaxGratuitOctets)));
}
