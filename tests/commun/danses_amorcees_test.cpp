// The in-memory seed must be the vocabulary a fresh database starts with: same keys, labels and
// families as the rows of migrations/0029_danses.sql.
#include "internal/commun/danses.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>

#include "internal/socle/cle_de_rappel.hpp"
#include "plateforme/embarque.hpp"

namespace {

std::string TexteDeLaMigration(std::string_view nom) {
  for (const FichierEmbarque& f : MigrationsEmbarquees()) {
    if (f.nom == nom) { return std::string(f.contenu); }
  }
  return {};
}

// Label to family label, as the seed's VALUES tuples of 0029 write them after its first INSERT:
// ('label') or ('label', 'family').
std::map<std::string, std::string> AmorceDeLaMigration() {
  const std::string texte = TexteDeLaMigration("0029_danses.sql");
  const auto debut = texte.find("INSERT INTO danse");
  const std::string sql = debut == std::string::npos ? std::string() : texte.substr(debut);
  const std::regex tuple(R"(\('([^']+)'(?:, '([^']+)')?\))");
  std::map<std::string, std::string> lues;
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), tuple); it != std::sregex_iterator(); ++it) {
    lues[(*it)[1].str()] = (*it)[2].str();
  }
  return lues;
}

TEST(DansesAmorcees, ChaqueDanseEstPromueSousLaCleDeSonLibelle) {
  const auto danses = commun::DansesAmorcees();
  ASSERT_EQ(danses.size(), 17u);
  for (const auto& [cle, d] : danses) {
    SCOPED_TRACE(cle);
    EXPECT_EQ(cle, d.Cle);
    EXPECT_EQ(d.Cle, CleDeRappel(d.Libelle));
    EXPECT_EQ(d.Statut, "promue");
    EXPECT_EQ(d.AliasDe, "");
    EXPECT_EQ(d.CreeLe, std::chrono::system_clock::time_point{});
    EXPECT_EQ(d.MajLe, std::chrono::system_clock::time_point{});
  }
}

TEST(DansesAmorcees, UneFamilleEstUneDanseAmorceeSansFamille) {
  const auto danses = commun::DansesAmorcees();
  int enfants = 0;
  for (const auto& [cle, d] : danses) {
    if (d.ParentCle.empty()) { continue; }
    ++enfants;
    SCOPED_TRACE(cle);
    auto parent = danses.find(d.ParentCle);
    ASSERT_NE(parent, danses.end());
    EXPECT_EQ(parent->second.ParentCle, "");  // the table's foreign key needs the parent first
  }
  EXPECT_EQ(enfants, 6);
}

TEST(DansesAmorcees, LaMigrationAmorceLesMemesDansesEtFamilles) {
  const auto migration = AmorceDeLaMigration();
  ASSERT_FALSE(migration.empty()) << "0029_danses.sql is not embedded";
  const auto danses = commun::DansesAmorcees();
  std::map<std::string, std::string> memoire;  // label to family label, as the migration writes them
  for (const auto& [cle, d] : danses) {
    auto parent = danses.find(d.ParentCle);
    memoire[d.Libelle] = parent == danses.end() ? "" : parent->second.Libelle;
  }
  EXPECT_EQ(memoire, migration);
}

}  // namespace
