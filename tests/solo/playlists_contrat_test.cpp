// Playlists on both stores: what each operation stores and reads back, the replacement that keeps
// the whole previous list on failure, and two replacements racing on real threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/plafonds.hpp"
#include "internal/solo/playlists.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::Piste;
using solo::Playlist;
using soutien::Sorte;

class ContratPlaylists : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be tested here
    // before the store is used to create accounts.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // A failed creation is recorded as a test failure and gives back an empty Playlist, so the
  // caller carries on with an empty identifier instead of stopping.
  Playlist playlist(const std::string& compte, std::string nom = "lentes") {
    auto p = depot->CreerPlaylist(ctx, {.CompteID = compte, .Nom = std::move(nom), .Ambiance = "rythme_lent"});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? *p : Playlist{};
  }
  // Makes n tracks whose places run from 0 to n - 1 and whose titles carry the same number:
  // liste("b", 4) gives b0, b1, b2, b3.
  static std::vector<Piste> liste(std::string_view prefixe, int n) {
    std::vector<Piste> pistes;
    for (int i = 0; i < n; ++i) {
      pistes.push_back({.Titre = std::string(prefixe) + std::to_string(i), .Reference = "r", .Ordre = i});
    }
    return pistes;
  }
  // Keeps the order in which the store returns the tracks, so comparing two results checks the
  // order as well as the content.
  std::vector<std::string> titres(const std::string& playlist) {
    std::vector<std::string> t;
    const std::vector<Piste> pistes = depot->PistesDePlaylist(ctx, playlist).value();
    for (const Piste& p : pistes) { t.push_back(p.Titre); }
    return t;
  }

  std::string ana{}, bea{};
};

TEST_P(ContratPlaylists, CreeeLueEtListeeDeLaPlusAncienne) {
  const Playlist a = playlist(ana, "a"), b = playlist(ana, "b");
  // A playlist of the other account, which the count of two below would reveal if the list were
  // not limited to ana.
  playlist(bea);
  EXPECT_FALSE(a.ID.empty());
  EXPECT_EQ(a.Ambiance, "rythme_lent");
  EXPECT_EQ(a.CompteID, ana);
  auto lue = depot->PlaylistParID(ctx, b.ID).value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->Nom, "b");
  EXPECT_EQ(lue->CompteID, ana);
  auto liste = depot->PlaylistsDuCompte(ctx, ana).value();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].ID, a.ID);
  EXPECT_EQ(liste[1].ID, b.ID);
  // An account's identifier is well formed but names no playlist: the read succeeds and holds
  // nothing, which callers must tell apart from an error.
  EXPECT_FALSE(depot->PlaylistParID(ctx, ana).value());
  EXPECT_TRUE(depot->PistesDePlaylist(ctx, a.ID).value().empty());
}

TEST_P(ContratPlaylists, UnRemplacementEffaceLaListePrecedente) {
  const Playlist p = playlist(ana);
  ASSERT_TRUE(
      depot->RemplacerPistes(ctx, p.ID, {{.Titre = "c", .Ordre = 0}, {.Titre = "a", .Reference = "x", .Ordre = 1}}));
  // The new list reuses places 0 and 1 of the old one, so the old tracks must be gone and not
  // merely added to. An empty title is stored as it is.
  ASSERT_TRUE(
      depot->RemplacerPistes(ctx, p.ID, {{.Titre = "b", .Reference = "", .Ordre = 0}, {.Titre = "", .Ordre = 1}}));
  auto lues = depot->PistesDePlaylist(ctx, p.ID).value();
  ASSERT_EQ(lues.size(), 2u);
  EXPECT_EQ(lues[0].Titre, "b");
  EXPECT_EQ(lues[0].Reference, "");  // stored NULL on PostgreSQL, read back as empty text
  EXPECT_EQ(lues[0].Ordre, 0);
  EXPECT_EQ(lues[0].PlaylistID, p.ID);
  EXPECT_FALSE(lues[0].ID.empty());
  EXPECT_EQ(lues[1].Titre, "");
  EXPECT_EQ(lues[1].Ordre, 1);
  // An empty list is a valid replacement and clears the playlist.
  ASSERT_TRUE(depot->RemplacerPistes(ctx, p.ID, {}));
  EXPECT_TRUE(depot->PistesDePlaylist(ctx, p.ID).value().empty());
}

// A place past PostgreSQL's sixteen bits is far past the bound of tracks: both stores refuse the list
// before writing any of it, and the previous one stays.
TEST_P(ContratPlaylists, UnePlaceAuDelaDeSeizeBitsEchoueEtLaListeReste) {
  const Playlist p = playlist(ana);
  ASSERT_TRUE(depot->RemplacerPistes(ctx, p.ID, liste("a", 2)));
  // Places run from 0 to 32768, and the last is one more than 32767, the largest value a signed
  // sixteen-bit column holds.
  auto r = depot->RemplacerPistes(ctx, p.ID, liste("b", 32769));
  ASSERT_FALSE(r);
  // The refusal must be the bound's own error, not a database range error, so that both stores
  // answer alike.
  EXPECT_TRUE(r.error().est(ErrPlafondAtteint)) << r.error().Message();
  EXPECT_EQ(depot->PistesDePlaylist(ctx, p.ID).value().size(), 2u);
}

TEST_P(ContratPlaylists, UnAttachementRemplaceLePrecedent) {
  auto e = depot->CreerEntrainement(ctx, {.CompteID = ana, .Nom = "tours", .TailleLot = 5, .Strategie = "mix",
                                          .RatioRevision = 80});
  ASSERT_TRUE(e);
  const Playlist p1 = playlist(ana), p2 = playlist(ana);
  ASSERT_TRUE(depot->AttacherPlaylist(ctx, e->ID, p1.ID));
  EXPECT_EQ(depot->EntrainementParID(ctx, e->ID).value()->PlaylistID, p1.ID);
  ASSERT_TRUE(depot->AttacherPlaylist(ctx, e->ID, p2.ID));
  EXPECT_EQ(depot->EntrainementParID(ctx, e->ID).value()->PlaylistID, p2.ID);
  // A playlist's identifier stands where a training's is expected. The store reports success
  // although no training matches, so a caller that needs to know must look the training up first.
  EXPECT_TRUE(depot->AttacherPlaylist(ctx, p1.ID, p1.ID));
}

// Released together, round after round: each round leaves exactly one of the two lists, never
// tracks of both.
TEST_P(ContratPlaylists, DeuxRemplacementsSimultanesLaissentUneSeuleDesDeuxListes) {
  const Playlist p = playlist(ana);
  const std::vector<Piste> a = liste("a", 6), b = liste("b", 4);
  for (int tour = 0; tour < 20; ++tour) {
    // Each round starts from a third list, so a result left by the round before cannot pass for
    // this round's winner.
    ASSERT_TRUE(depot->RemplacerPistes(ctx, p.ID, liste("avant", 5)));
    bool ok1 = false, ok2 = false;
    // Each task works with the context it is handed and writes a flag of its own, so the two meet
    // only in the store.
    soutien::LancerEnsemble({[&](const Contexte& c) { ok1 = depot->RemplacerPistes(c, p.ID, a).has_value(); },
                             [&](const Contexte& c) { ok2 = depot->RemplacerPistes(c, p.ID, b).has_value(); }});
    // Both calls must succeed: the one overtaken by the other is not told of a conflict, its list
    // is simply replaced.
    ASSERT_TRUE(ok1 && ok2);
    const std::vector<std::string> lus = titres(p.ID);
    const std::vector<std::string> ta{"a0", "a1", "a2", "a3", "a4", "a5"}, tb{"b0", "b1", "b2", "b3"};
    // The whole list is compared, so six tracks of a followed by some of b, or a part of either
    // list, fails. The assertion stops at the first bad round and prints its number.
    ASSERT_TRUE(lus == ta || lus == tb) << "tour " << tour << " : " << lus.size() << " pistes";
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratPlaylists, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
