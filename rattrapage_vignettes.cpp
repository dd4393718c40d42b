/*
 * Fills in the missing dimensions of videos by reading the image header of their stored
 * thumbnails. The handler lists the videos concerned, reads the start of each thumbnail, has the
 * shape extracted and checked, then writes it to the depot. A failure on one video is added to the
 * answer and the loop goes on, so one bad thumbnail does not block the others.
 */
#include "rattrapage_vignettes.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include "depot.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/image/entetes_image.hpp"
#include "serveur.hpp"

namespace {

// Only the header is needed; a thumbnail is at most 256 KiB anyway.
constexpr std::size_t kOctetsLusParVignette = 65536;

boost::json::object echec(const std::string& videoID, std::string erreur) {
  return {{"erreur", std::move(erreur)}, {"video_id", EncoderID(Domaine::Video, videoID)}};
}

}  // namespace

// The bounds are checked on the header's own values, before the casts to int, so an implausible
// size is refused with its figures rather than converted.
std::expected<std::pair<int, int>, Erreur> formeDepuisVignette(std::string_view octets) {
  auto forme = plateforme::FormeDepuisEntete(octets);
  if (!forme) { return std::unexpected(forme.error()); }
  if (!solo::dimensionPlausible(forme->Largeur) || !solo::dimensionPlausible(forme->Hauteur)) {
    return std::unexpected(Erreur(fmt::format("dimensions hors bornes ({}x{})", forme->Largeur, forme->Hauteur)));
  }
  return std::pair<int, int>(static_cast<int>(forme->Largeur), static_cast<int>(forme->Hauteur));
}

void handleAdminRattraperDimensions(const Serveur& s, Reponse& w, const Requete& r, const Compte&) {
  auto videos = s.depot->VideosSansDimensions(r.Ctx());
  if (!videos) {
    Journaliser(r, videos.error());
    return WriteErr(w, 500, "erreur interne");
  }
  // An absent store is answered with 200, not an error: every listed video is reported as
  // remaining, and sans_vignette stays 0 because none was examined.
  if (!s.stockage) {
    return WriteJSON(w, 200,
                     boost::json::object{{"echecs", boost::json::array()},
                                         {"magasin", "dormant"},
                                         {"message", "Le magasin d'objets n'est pas configuré : aucune forme n'a pu être lue."},
                                         {"rattrapees", 0},
                                         {"restantes", videos->size()},
                                         {"sans_vignette", 0}});
  }
  std::int64_t rattrapees = 0, sansVignette = 0;
  boost::json::array echecs;
  // One after the other, with no batch bound: each costs one read of at most 64 KiB.
  for (const solo::Video& v : *videos) {
    // Counted apart from the failures: there is no key to read, so the store is not called.
    if (!v.Vignette || v.Vignette->Cle.empty()) {
      ++sansVignette;
      continue;
    }
    auto octets = s.stockage->LireDebut(r.Ctx(), v.Vignette->Cle, kOctetsLusParVignette);
    if (!octets) {
      echecs.push_back(echec(v.ID, octets.error().Message()));
      continue;
    }
    auto forme = formeDepuisVignette(*octets);
    if (!forme) {
      echecs.push_back(echec(v.ID, "vignette illisible : " + forme.error().Message()));
      continue;
    }
    // A shape that was read but could not be saved counts as a failure, not as caught up.
    if (auto ok = s.depot->MajDimensions(r.Ctx(), v.ID, forme->first, forme->second); !ok) {
      echecs.push_back(echec(v.ID, ok.error().Message()));
      continue;
    }
    ++rattrapees;
  }
  // Each video ends in exactly one of three counts: of 10 videos, 6 caught up, 3 without a
  // thumbnail and 1 failed leave 4 remaining. The sum is taken here because echecs is moved into
  // the answer below.
  const std::int64_t restantes = sansVignette + static_cast<std::int64_t>(echecs.size());
  std::string_view message =
      rattrapees > 0   ? "Formes rattrapées depuis les vignettes. Ce qui reste n'a pas de vignette à lire — c'est "
                         "l'appareil qui les détient qui pourra les compléter."
      : restantes > 0 ? "Aucune forme lue. Les vidéos restantes n'ont pas de vignette : leur forme ne peut venir que "
                        "de l'appareil qui détient encore le fichier."
                      : "Rien à rattraper : toutes les vidéos connaissent leur forme.";
  WriteJSON(w, 200,
            boost::json::object{{"echecs", std::move(echecs)},
                                {"message", message},
                                {"rattrapees", rattrapees},
                                {"restantes", restantes},
                                {"sans_vignette", sansVignette}});
}
