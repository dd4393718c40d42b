// The back office's list of the orphan-object journal, through the whole route table over real
// sockets, on both roots.
#include <gtest/gtest.h>

#include <string>

#include "internal/socle/json.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

using soutien::Navigateur;
using soutien::ReponseHTTP;

class ObjetsOrphelinsHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.adminEmails = {"admin@exemple.fr"};
    Demarrer();
    admin = Creer("admin@exemple.fr", "Adèle", true);
  }
  Compte admin{};
};

TEST_P(ObjetsOrphelinsHTTP, LaListeDitChaqueCleAvecSaRaisonEtSonHeureDansLOrdreDuJournal) {
  Navigateur nav = ConnecterDirectement(admin.ID);
  ReponseHTTP vide = nav.Envoyer("GET", "/v0/admin/objets-orphelins");
  EXPECT_EQ(vide.Statut, 200);
  EXPECT_EQ(vide.Corps, "{\"objets\":[]}\n");

  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/c2/v2/travail.webm", "le magasin a refusé le retrait : <503> & co"));
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/c1/v1/extrait.mp4", "magasin non configuré au moment de x"));
  const auto objets = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(objets.size(), 2u);
  ReponseHTTP r = nav.Envoyer("GET", "/v0/admin/objets-orphelins");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, R"({"objets":[{"cle":"u/c2/v2/travail.webm","cree_le":")" + TempsRFC3339(objets[0].CreeLe) +
                         R"(","motif":"le magasin a refusé le retrait : \u003c503\u003e \u0026 co"},)"
                         R"({"cle":"u/c1/v1/extrait.mp4","cree_le":")" +
                         TempsRFC3339(objets[1].CreeLe) + R"(","motif":"magasin non configuré au moment de x"}]})"
                         "\n");
}

TEST_P(ObjetsOrphelinsHTTP, SeulUnAdministrateurLitLeJournal) {
  const Compte ana = Creer("ana@exemple.fr", "Ana", true);
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/c1/v1/travail.mp4", "x"));
  ReponseHTTP r = ConnecterDirectement(ana.ID).Envoyer("GET", "/v0/admin/objets-orphelins");
  EXPECT_EQ(r.Statut, 403);
  EXPECT_EQ(r.Corps, "{\"error\":\"accès réservé à l'administration\"}\n");
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/admin/objets-orphelins").Statut, 401);
}

INSTANTIATE_TEST_SUITE_P(Racines, ObjetsOrphelinsHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
