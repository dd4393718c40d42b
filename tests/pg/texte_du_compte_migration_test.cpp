// The count of each account's free text on a database that already holds accounts: the migration
// that brings it counts what is there, a child row through its parent, and a row detached from an
// erased account for no one; the counts then move with the writes.
#include <gtest/gtest.h>

#include "internal/socle/texte_du_compte.hpp"
#include "racine/db.hpp"
#include "tests/support/pg_test.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TexteDuCompteMigration, LesComptesDejaLaSontComptesALaMigration) {
  auto base = pgtest::NouvelleBase(pgtest::Contenu::VideAvecPostGIS);
  ASSERT_TRUE(base) << base.error();
  pg::Pool& pool = (*base)->Pool();
  const Contexte ctx = Contexte{}.AvecDelai(120s);
  ASSERT_TRUE(appliquerMigrationsAvant(ctx, pool, migrationsAAppliquer(), "0058"));
  const auto sql = [&](std::string_view q) {
    auto r = pool.Requete(ctx, q);
    EXPECT_TRUE(r) << q << " : " << (r ? "" : r.error().Message());
  };
  sql("INSERT INTO compte (id, prenom, initiale_publique, email_principal) VALUES "
      "('00000000-0000-0000-0000-00000000000a', 'Zoé', 'Z', 'zoe@exemple.fr'), "
      "('00000000-0000-0000-0000-00000000000b', 'Bo', 'B', 'bo@exemple.fr')");
  sql("INSERT INTO video (id, compte_id, titre, source, danse) VALUES "
      "('00000000-0000-0000-0000-0000000000a1', '00000000-0000-0000-0000-00000000000a', 'cours', 'fichier', 'salsa')");
  sql("INSERT INTO marqueur (video_id, t, label) VALUES ('00000000-0000-0000-0000-0000000000a1', 1, 'passe')");
  sql("INSERT INTO lieu (type, nom, quartier) VALUES ('public', 'Quai sans auteur', 'centre')");
  ASSERT_TRUE(applyMigrations(ctx, pool));

  const auto octets = [&](std::string_view compte) {
    auto l = pool.UneLigne(ctx, "SELECT octets FROM texte_compte WHERE compte_id = $1::uuid", std::string(compte));
    EXPECT_TRUE(l && *l) << compte;
    return l && *l ? (*l)->Entier(0) : -1;
  };
  // "Zoé" is 4 bytes of UTF-8.
  EXPECT_EQ(octets("00000000-0000-0000-0000-00000000000a"), 4 + 14 + 5 + 5 + 5);
  EXPECT_EQ(octets("00000000-0000-0000-0000-00000000000b"), 2 + 13);
  sql("DELETE FROM video");
  EXPECT_EQ(octets("00000000-0000-0000-0000-00000000000a"), 4 + 14);
  auto trop = pool.Requete(ctx, "UPDATE compte SET prenom = repeat('x', 33554432) WHERE prenom = 'Bo'");
  ASSERT_FALSE(trop);
  EXPECT_TRUE(trop.error().est(ErrTexteDuCompte)) << trop.error().Message();
  EXPECT_EQ(octets("00000000-0000-0000-0000-00000000000b"), 2 + 13);
}

}  // namespace
