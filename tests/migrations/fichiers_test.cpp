// The embedded migration files as deployed databases know them: a renamed file would run again on
// every database, a missing marker leaves operators blind on a downgrade, and a BEGIN or COMMIT in
// a file would break the runner's own transaction.
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/embarque.hpp"

namespace {

// Two names a line, as a reader compares them with the folder: kept so by hand.
// clang-format off
constexpr std::array<std::string_view, 56> kNoms{
    "0001_identite.sql",        "0002_session.sql",
    "0003_lecteur.sql",         "0004_partage.sql",
    "0005_profil.sql",          "0006_espaces.sql",
    "0007_lieux.sql",           "0008_entrainements.sql",
    "0009_playlists.sql",       "0010_glossaire.sql",
    "0011_stockage.sql",        "0012_analyses.sql",
    "0013_consentement.sql",    "0014_rgpd.sql",
    "0015_seances_composees.sql", "0016_rgpd_commun.sql",
    "0017_qualification.sql",   "0018_lieu_de_prise.sql",
    "0019_vignette.sql",        "0020_depots_expires.sql",
    "0021_moderation.sql",      "0022_sessions_visibles.sql",
    "0023_dimensions.sql",      "0024_vignette_origine.sql",
    "0025_annonces.sql",        "0026_sessions_entrainement.sql",
    "0027_cle_de_rappel.sql",   "0028_carnet_fusion.sql",
    "0029_danses.sql",          "0030_analyse_rattrapage.sql",
    "0030_liens_prof.sql",      "0031_espace_cercle.sql",
    "0032_helloasso.sql",       "0033_verification_email.sql",
    "0034_acces_complet.sql",   "0035_lieu_coordonnee.sql",
    "0036_places_par_role.sql", "0037_presences.sql",
    "0038_rejouer_ensemble.sql", "0039_zones.sql",
    "0040_postgis.sql",         "0041_attestation_tiers_retiree.sql",
    "0042_mesures.sql",         "0043_carnets_cle_unique.sql",
    "0044_profs_cle_unique.sql", "0045_envois_verification_email.sql",
    "0047_etats_connexion.sql", "0048_quotas_compte.sql",
    "0053_commandes_vues_du_compte.sql",
    "0054_cle_serveur.sql",     "0055_quotas_poids.sql",
    "0056_reservations_vignettes.sql", "0057_cles_signees.sql",
    "0058_texte_du_compte.sql", "0059_exports_en_cours.sql",
    "0060_carte_dans_l_ordre.sql",
};
// clang-format on

const std::set<std::string_view> kDestructifs{"0036_places_par_role.sql", "0039_zones.sql"};

std::vector<std::string> Lignes(std::string_view texte) {
  std::vector<std::string> lignes;
  std::istringstream in{std::string(texte)};
  for (std::string l; std::getline(in, l);) { lignes.push_back(l); }
  return lignes;
}

TEST(FichiersDeMigration, LesNomsEtLeurOrdreSontCeuxDesBasesDeployees) {
  std::vector<std::string_view> noms;
  for (const FichierEmbarque& f : MigrationsEmbarquees()) { noms.push_back(f.nom); }
  EXPECT_EQ(noms, std::vector<std::string_view>(kNoms.begin(), kNoms.end()));
}

TEST(FichiersDeMigration, ChacunCommenceParSesCommentairesEtPorteUnSeulRepere) {
  for (const FichierEmbarque& f : MigrationsEmbarquees()) {
    SCOPED_TRACE(std::string(f.nom));
    const auto lignes = Lignes(f.contenu);
    ASSERT_FALSE(lignes.empty());
    EXPECT_TRUE(lignes.front().starts_with("-- "));
    int reperes = 0;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
      if (!lignes[i].starts_with("-- retour:")) { continue; }
      ++reperes;
      const bool destructif = kDestructifs.contains(f.nom);
      EXPECT_EQ(lignes[i], destructif ? "-- retour: DESTRUCTIF" : "-- retour: COMPATIBLE");
      if (destructif) {  // the reason follows on the next comment lines
        ASSERT_LT(i + 1, lignes.size());
        EXPECT_TRUE(lignes[i + 1].starts_with("-- ") && lignes[i + 1].size() > 3);
      }
    }
    EXPECT_EQ(reperes, 1);
  }
}

TEST(FichiersDeMigration, AucunNeGereSaPropreTransaction) {
  const std::regex transaction(R"(^\s*(BEGIN|COMMIT|ROLLBACK|START\s+TRANSACTION|END)\s*;)",
                               std::regex::icase | std::regex::multiline);
  for (const FichierEmbarque& f : MigrationsEmbarquees()) {
    SCOPED_TRACE(std::string(f.nom));
    const std::string texte(f.contenu);
    EXPECT_FALSE(std::regex_search(texte, transaction));
  }
}

}  // namespace
