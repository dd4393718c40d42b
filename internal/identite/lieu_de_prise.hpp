#pragma once
// The shooting-zone consent: the account's remembered regime, the rules read from it, and the ports
// of the routes that write the regime and the zones of its videos.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/video/video.hpp"

namespace identite {

// "demander", "toujours" or "jamais".
bool ChoixZonePriseValide(std::string_view choix);

// May a zone be written now? No account: no.
bool ZonePriseAutorisee(const Compte* c, bool pourCetteFois);
// Must the client ask before sending a zone?
bool ZoneDePriseADemander(const Compte& c);

struct DepotLieuDePrise {
  virtual ~DepotLieuDePrise() = default;
  // "demander" goes without a time and with an empty version. An account that does not exist
  // changes nothing and is no error.
  virtual std::expected<void, Erreur> MajChoixZonePrise(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& choix, const std::string& version,
                                                        std::optional<std::chrono::system_clock::time_point> le) = 0;
  // Stores the zone rounded to three decimals (none erases it). The owner is not checked: callers
  // have; a video that does not exist changes nothing and is no error.
  virtual std::expected<void, Erreur> MajZonePrise(const Contexte& ctx, const std::string& videoID,
                                                   const std::optional<video::ZonePrise>& zone) = 0;
  // The number of the account's videos whose zone went.
  virtual std::expected<std::int64_t, Erreur> OublierZonesPrise(const Contexte& ctx, const std::string& compteID) = 0;
};

// The account's own videos, as the zone routes reach them.
struct VideosDuCompte {
  virtual ~VideosDuCompte() = default;
  // The caller's video named by the path wildcard "id"; otherwise 404 "vidéo introuvable" (the
  // refusal of a failed read when the store fails).
  virtual std::expected<video::Video, Refus> Mienne(const Requete& r, const Compte& c) = 0;
  virtual std::expected<std::optional<video::Video>, Erreur> Relire(const Contexte& ctx, const std::string& id) = 0;
};

struct ComptesRelus {
  virtual ~ComptesRelus() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) = 0;
};

}  // namespace identite
