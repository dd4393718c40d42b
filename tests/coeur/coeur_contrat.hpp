#pragma once
// The meetings' contract fixture on both roots: an organiser and two other accounts, one of her
// videos, a zone, and an announcement published from the video.
#include <chrono>
#include <string>

#include "internal/coeur/annonces.hpp"
#include "tests/support/racine_depot.hpp"

namespace coeur_contrat {

// The announcements' slot, and the tests' reference time.
inline const std::chrono::system_clock::time_point kT0 =
    std::chrono::sys_days{std::chrono::year{2027} / 3 / 4} + std::chrono::hours(19) +
    std::chrono::microseconds(123456);

class ContratAvecAnnonce : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    cleo = NouveauCompte("cleo@exemple.fr", "Cléo");
    video = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "rueda", .Source = "fichier"}).value().ID;
    zone = depot->CreerZone(ctx, {.Nom = "Presqu'île"}).value().ID;
    annonce = publier(video);
  }
  // One slot at kT0; published now.
  std::string publier(const std::string& videoID) {
    auto a = depot->CreerAnnonce(ctx,
                                 coeur::Annonce{.OrganisateurID = ana,
                                                .VideoID = videoID,
                                                .DeclarationContexte = "cours",
                                                .Danse = "salsa",
                                                .Ambiance = "on_decouvre_ensemble",
                                                .PlacesIndifferent = 1,
                                                .ZoneID = zone,
                                                .ZoneQuartier = "Presqu'île"},
                                 {{.Debut = kT0}}, std::chrono::system_clock::now());
    EXPECT_TRUE(a);
    return a ? a->ID : "";
  }
  std::string ana{}, bea{}, cleo{}, video{}, zone{}, annonce{};
};

}  // namespace coeur_contrat
