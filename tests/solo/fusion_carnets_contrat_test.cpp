// Notebook merges on both stores: what a teacher merge moves (videos, setting, links), the sheets a
// place or event merge re-points, the tombstones and their one hop, the refusals, and two merges of
// one pair racing on real threads.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/fusion_carnets.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::BilanFusion;
using solo::ErrFusionIntrouvable;
using solo::LienProf;
using solo::ReglageExplications;
using soutien::Sorte;

// Rules that hold for the three notebooks are tested in a loop over this list, which also lets a
// test ask for one domain's identifier in the others.
constexpr std::string_view kDomaines[] = {solo::kDomaineProf, solo::kDomaineLieuPerso, solo::kDomaineEvenement};

// Each test runs against the store chosen by its parameter, with two accounts: ana owns the merged
// entries and bea is the stranger. The helpers choose the store call from the domain, so one test
// body can serve teachers, places and events. They read the results back through the store's own
// lookups rather than trusting the merge's report alone.
class ContratFusion : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal failure in the base SetUp only leaves that function. Without this test the accounts
    // would be created on a setup that had already failed.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  std::string video(const std::string& compte) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"});
    // The function returns a value, so gtest's ASSERT macros can't be used here. A failure is
    // recorded and the caller goes on with an empty id.
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  // A new entry of that notebook: its id.
  std::string creer(std::string_view domaine, const std::string& compte, const std::string& nom) {
    // This starting error is replaced in each of the three branches. The last branch takes
    // whatever is neither a teacher nor a place, so an unknown domain would create an event.
    std::expected<std::string, Erreur> id = std::unexpected(Erreur("domaine inconnu"));
    if (domaine == solo::kDomaineProf) {
      auto p = depot->CreerProf(ctx, {.CompteID = compte, .Nom = nom});
      id = p ? std::expected<std::string, Erreur>(p->ID) : std::unexpected(p.error());
    } else if (domaine == solo::kDomaineLieuPerso) {
      auto l = depot->CreerLieuPerso(ctx, {.CompteID = compte, .Alias = nom});
      id = l ? std::expected<std::string, Erreur>(l->ID) : std::unexpected(l.error());
    } else {
      auto e = depot->CreerEvenement(ctx, {.CompteID = compte, .Nom = nom});
      id = e ? std::expected<std::string, Erreur>(e->ID) : std::unexpected(e.error());
    }
    EXPECT_TRUE(id) << (id ? "" : id.error().Message());
    return id ? *id : std::string();
  }
  // The absorbed entry comes first and the survivor second, as in the store's methods; swapping
  // them merges the other way. The result is handed back unchecked so that the refusal tests can
  // read its error.
  std::expected<BilanFusion, Erreur> fusionner(std::string_view domaine, const std::string& compte,
                                               const std::string& absorbe, const std::string& survivant) {
    if (domaine == solo::kDomaineProf) { return depot->FusionnerProf(ctx, compte, absorbe, survivant); }
    if (domaine == solo::kDomaineLieuPerso) { return depot->FusionnerLieuPerso(ctx, compte, absorbe, survivant); }
    return depot->FusionnerEvenement(ctx, compte, absorbe, survivant);
  }
  // Two layers are opened here: value() throws if the read itself failed, and has_value() then
  // says whether the entry is there. A store error is therefore never taken for a deleted entry.
  bool existe(std::string_view domaine, const std::string& id) {
    if (domaine == solo::kDomaineProf) { return depot->ProfParID(ctx, id).value().has_value(); }
    if (domaine == solo::kDomaineLieuPerso) { return depot->LieuPersoParID(ctx, id).value().has_value(); }
    return depot->EvenementParID(ctx, id).value().has_value();
  }
  // What a route naming this identifier acts on: the id of the resolved entry, "" for none.
  std::string resolu(std::string_view domaine, const std::string& compte, const std::string& id) {
    // The one store is passed three times because it serves as the teacher, place and event
    // notebook at once.
    solo::CarnetsResolusParFusion r(*depot, *depot, *depot);
    if (domaine == solo::kDomaineProf) {
      auto p = r.ResoudreProf(ctx, compte, id);
      return p ? p->ID : "";
    }
    if (domaine == solo::kDomaineLieuPerso) {
      auto l = r.ResoudreLieuPerso(ctx, compte, id);
      return l ? l->ID : "";
    }
    auto e = r.ResoudreEvenement(ctx, compte, id);
    return e ? e->ID : "";
  }
  // This reads the stored tombstone, where resolu gives the live entry an identifier leads to. For
  // an entry that was never absorbed, tombe gives "" while resolu gives the entry's own id.
  std::string tombe(std::string_view domaine, const std::string& compte, const std::string& id) {
    return depot->ResoudreFusionCarnet(ctx, compte, domaine, id).value();
  }
  // The links keep the store's order, which the tests compare. A teacher missing from the map
  // gives an empty list, not a failure, so it also serves to check that an absorbed teacher has no
  // links left.
  std::vector<std::string> liens(const std::string& compte, const std::string& prof) {
    std::vector<std::string> v;
    const auto tous = depot->LiensDesProfsDuCompte(ctx, compte).value();
    if (auto it = tous.find(prof); it != tous.end()) {
      for (const LienProf& l : it->second) { v.push_back(l.Plateforme + " " + l.URL); }
    }
    return v;
  }
  // The given pairs replace the teacher's whole list, always under ana's account. A failed ASSERT
  // leaves only this helper, not the calling test.
  void relier(const std::string& prof, const std::vector<std::pair<std::string, std::string>>& paires) {
    std::vector<LienProf> l;
    for (const auto& [p, u] : paires) { l.push_back({.Plateforme = p, .URL = u}); }
    ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, prof, l));
  }
  std::vector<std::string> profsDe(const std::string& v) {
    std::vector<std::string> ids;
    // The list is held in a local because value() on a temporary gives a reference into it, which
    // a range loop is not sure to keep alive on every compiler.
    const std::vector<solo::Prof> profs = depot->ProfsDeVideo(ctx, v).value();
    for (const solo::Prof& p : profs) { ids.push_back(p.ID); }
    return ids;
  }

  std::string ana{}, bea{};
};

// The four rows are the combinations of a setting on A and on B. The survivor's own setting wins
// ("conserve"), A's fills the gap ("adopte"), and an empty report means A had none to pass on. A
// and B get different values so that a setting taken from the wrong teacher shows.
TEST_P(ContratFusion, LeReglageDuProfAbsorbeEstGardeAdopteOuAbsent) {
  struct Cas {
    bool absorbeEnA, survivantEnA;
    std::string reglage;
  };
  for (const Cas& c : std::vector<Cas>{{true, true, "conserve"}, {true, false, "adopte"}, {false, true, ""},
                                       {false, false, ""}}) {
    SCOPED_TRACE(c.reglage + (c.survivantEnA ? " +survivant" : ""));
    // The rows share ana's notebook, so a fresh identifier in each name keeps their teachers
    // apart.
    const std::string a = creer(solo::kDomaineProf, ana, "A " + NouvelUUID());
    const std::string b = creer(solo::kDomaineProf, ana, "B " + NouvelUUID());
    if (c.absorbeEnA) {
      ASSERT_TRUE(depot->PoserReglageExplications(
          ctx, {.CompteID = ana, .Portee = "prof", .ProfID = a, .Saut = "sauter", .Vitesse = "acceleree",
                .VitesseX = 2}));
    }
    if (c.survivantEnA) {
      ASSERT_TRUE(depot->PoserReglageExplications(
          ctx, {.CompteID = ana, .Portee = "prof", .ProfID = b, .Saut = "garder", .Vitesse = "normale"}));
    }
    // The settings are read before the merge because A's can no longer be found under A
    // afterwards. The pointer attendu aims into this list, which must stay unchanged until the
    // last check.
    auto avant = depot->ReglagesExplicationsDuCompte(ctx, ana).value();
    auto bilan = depot->FusionnerProf(ctx, ana, a, b);
    ASSERT_TRUE(bilan) << bilan.error().Message();
    EXPECT_EQ(bilan->Reglage, c.reglage);
    EXPECT_EQ(bilan->Rattachements, 0);
    EXPECT_EQ(bilan->LiensSuivis, 0);

    // B's setting, after the merge: its own when it had one, else A's with A's values and time.
    const ReglageExplications* attendu = nullptr;
    // When neither teacher had a setting nothing matches and attendu stays null, which below means
    // that B must have none either.
    for (const ReglageExplications& r : avant) {
      if (r.ProfID == (c.survivantEnA ? b : a)) { attendu = &r; }
    }
    const auto apres = depot->ReglagesExplicationsDuCompte(ctx, ana).value();
    std::vector<ReglageExplications> deB;
    for (const ReglageExplications& r : apres) {
      // This also covers the "conserve" row, where A's setting is not used and must disappear
      // rather than stay attached to a deleted teacher.
      EXPECT_NE(r.ProfID, a);
      if (r.ProfID == b) { deB.push_back(r); }
    }
    if (attendu == nullptr) {
      EXPECT_TRUE(deB.empty());
      continue;
    }
    ASSERT_EQ(deB.size(), 1u);
    // An equal ID shows that the setting row itself was kept or moved, not written again as a new
    // one.
    EXPECT_EQ(deB[0].ID, attendu->ID);
    EXPECT_EQ(deB[0].Saut, attendu->Saut);
    EXPECT_EQ(deB[0].Vitesse, attendu->Vitesse);
    EXPECT_EQ(deB[0].VitesseX, attendu->VitesseX);
    EXPECT_EQ(deB[0].MajLe, attendu->MajLe);
  }
}

// A and B share the instagram link, so A's site link is the only one to move. The three videos
// cover the cases of a teacher list: both teachers, A alone, B alone.
TEST_P(ContratFusion, LesLiensEtLesVideosDuProfAbsorbeSuiventSansDoublon) {
  const std::string a = creer(solo::kDomaineProf, ana, "Alma");
  const std::string b = creer(solo::kDomaineProf, ana, "Bruno");
  const std::string c = creer(solo::kDomaineProf, ana, "Carla");
  relier(a, {{"instagram", "https://i.example/x"}, {"site", "https://y.example"}});
  relier(b, {{"instagram", "https://i.example/x"}, {"facebook", "https://f.example/b"}});
  relier(c, {{"youtube", "https://yt.example/z"}, {"site", "https://y.example"}, {"tiktok", "https://t.example"}});
  // v1 on both, v2 on A alone, v3 on B alone; the sheets' times must not move.
  const std::string v1 = video(ana), v2 = video(ana), v3 = video(ana);
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v1, .CompteID = ana, .ProfIDs = {a, b}}));
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v2, .CompteID = ana, .ProfIDs = {a}}));
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v3, .CompteID = ana, .ProfIDs = {b}}));
  // A teacher merge changes who is attached to the video but not the sheet's date, unlike the
  // place and event merges tested below.
  const auto majAvant = depot->QualificationDeVideo(ctx, v1).value()->MajLe;

  auto bilan = depot->FusionnerProf(ctx, ana, a, b);
  ASSERT_TRUE(bilan) << bilan.error().Message();
  // The count covers the videos A was attached to, v1 and v2. The first counts even though B was
  // already there and only lost a duplicate; v3 never named A.
  EXPECT_EQ(bilan->Rattachements, 2);
  EXPECT_EQ(bilan->LiensSuivis, 1);
  EXPECT_EQ(bilan->Reglage, "");
  EXPECT_EQ(profsDe(v1), std::vector<std::string>{b});
  EXPECT_EQ(profsDe(v2), std::vector<std::string>{b});
  EXPECT_EQ(profsDe(v3), std::vector<std::string>{b});
  EXPECT_EQ(depot->QualificationDeVideo(ctx, v1).value()->MajLe, majAvant);
  // B's own links keep their places and the moved one goes to the end.
  EXPECT_EQ(liens(ana, b), (std::vector<std::string>{"instagram https://i.example/x", "facebook https://f.example/b",
                                                     "site https://y.example"}));
  EXPECT_TRUE(liens(ana, a).empty());
  EXPECT_FALSE(existe(solo::kDomaineProf, a));

  // A second merge into the same survivor lists its moved links after every link already there,
  // the same order on both stores.
  bilan = depot->FusionnerProf(ctx, ana, c, b);
  ASSERT_TRUE(bilan) << bilan.error().Message();
  // C has three links, but its site link already reached B from A in the first merge. The other
  // two follow in C's order, youtube then tiktok.
  EXPECT_EQ(bilan->LiensSuivis, 2);
  EXPECT_EQ(bilan->Rattachements, 0);
  EXPECT_EQ(liens(ana, b),
            (std::vector<std::string>{"instagram https://i.example/x", "facebook https://f.example/b",
                                      "site https://y.example", "youtube https://yt.example/z",
                                      "tiktok https://t.example"}));
}

// A sheet holds its place or event in a field of its own, so re-pointing it is a change to the
// sheet and gives it a new date. Only the sheets naming A change: v1 and v2, hence the 2.
TEST_P(ContratFusion, UnLieuOuUnEvenementRepointeSesFichesAvecUneNouvelleDate) {
  for (std::string_view d : {solo::kDomaineLieuPerso, solo::kDomaineEvenement}) {
    SCOPED_TRACE(d);
    const std::string a = creer(d, ana, "Studio A"), b = creer(d, ana, "Studio B");
    // The level is filled in so that the test can see the merge change the one identifier and
    // leave the rest of the sheet alone.
    auto fiche = [&](const std::string& v, const std::string& id) {
      solo::Qualification q{.VideoID = v, .CompteID = ana, .Niveau = "avance"};
      (d == solo::kDomaineLieuPerso ? q.LieuPersoID : q.EvenementID) = id;
      ASSERT_TRUE(depot->RemplacerQualification(ctx, q));
    };
    const std::string v1 = video(ana), v2 = video(ana), v3 = video(ana);
    fiche(v1, a);
    fiche(v2, a);
    fiche(v3, b);
    const auto avant = depot->QualificationDeVideo(ctx, v1).value()->MajLe;
    const auto avantB = depot->QualificationDeVideo(ctx, v3).value()->MajLe;
    // The check further down wants a strictly later date. Without a pause the merge could fall on
    // the same clock reading as the sheet's creation and fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto bilan = fusionner(d, ana, a, b);
    ASSERT_TRUE(bilan) << bilan.error().Message();
    EXPECT_EQ(bilan->Rattachements, 2);
    EXPECT_EQ(bilan->Reglage, "");
    EXPECT_EQ(bilan->LiensSuivis, 0);
    for (const std::string& v : {v1, v2}) {
      auto q = depot->QualificationDeVideo(ctx, v).value();
      ASSERT_TRUE(q);
      EXPECT_EQ(d == solo::kDomaineLieuPerso ? q->LieuPersoID : q->EvenementID, b);
      EXPECT_EQ(q->Niveau, "avance");
      EXPECT_GT(q->MajLe, avant);
    }
    // The sheet v3 named B from the start, so the merge has no reason to write it and its date
    // must stay.
    EXPECT_EQ(depot->QualificationDeVideo(ctx, v3).value()->MajLe, avantB);
    EXPECT_FALSE(existe(d, a));
    EXPECT_TRUE(existe(d, b));
  }
}

// Absorbing a survivor must also redirect the tombstones that pointed to it. With A into B and
// then B into C, a tombstone still reading A to B would lead, after one hop, to an entry that no
// longer exists.
TEST_P(ContratFusion, UneChaineSeComprimeEtLaSuppressionDuSurvivantNeResoutPlusRien) {
  for (std::string_view d : kDomaines) {
    SCOPED_TRACE(d);
    const std::string a = creer(d, ana, "a " + NouvelUUID()), b = creer(d, ana, "b " + NouvelUUID()),
                      c = creer(d, ana, "c " + NouvelUUID());
    ASSERT_TRUE(fusionner(d, ana, a, b));
    EXPECT_EQ(tombe(d, ana, a), b);
    EXPECT_EQ(resolu(d, ana, a), b);
    ASSERT_TRUE(fusionner(d, ana, b, c));
    // A→B became A→C: one hop lands on the survivor.
    EXPECT_EQ(tombe(d, ana, a), c);
    EXPECT_EQ(tombe(d, ana, b), c);
    // The final survivor has no tombstone, yet resolves to itself just below: resolving accepts
    // live identifiers as well as absorbed ones.
    EXPECT_EQ(tombe(d, ana, c), "");
    EXPECT_EQ(resolu(d, ana, a), c);
    EXPECT_EQ(resolu(d, ana, b), c);
    EXPECT_EQ(resolu(d, ana, c), c);
    // Tombstones are the account's and the domain's.
    EXPECT_EQ(tombe(d, bea, a), "");
    EXPECT_EQ(resolu(d, bea, a), "");
    // The same identifier asked for under another domain must find nothing, so a teacher's
    // tombstone can't redirect a place.
    for (std::string_view autre : kDomaines) {
      if (autre != d) { EXPECT_EQ(tombe(autre, ana, a), ""); }
    }

    if (d == solo::kDomaineProf) {
      ASSERT_TRUE(depot->SupprimerProf(ctx, c));
    } else if (d == solo::kDomaineLieuPerso) {
      ASSERT_TRUE(depot->SupprimerLieuPerso(ctx, c));
    } else {
      ASSERT_TRUE(depot->SupprimerEvenement(ctx, c));
    }
    // The check goes through the resolver: what matters is that no entry is found for either
    // identifier, whether or not a tombstone is still stored.
    EXPECT_EQ(resolu(d, ana, a), "");
    EXPECT_EQ(resolu(d, ana, b), "");
  }
}

// The store gives one error for the eight refusals, merging an entry with itself included. The
// entries are checked once more after the loop, since a refusal must not leave half a merge
// behind.
TEST_P(ContratFusion, UneEntreeAbsenteEtrangereOuIdentiqueNeChangeRien) {
  for (std::string_view d : kDomaines) {
    SCOPED_TRACE(d);
    const std::string a = creer(d, ana, "a " + NouvelUUID()), b = creer(d, ana, "b " + NouvelUUID());
    const std::string x = creer(d, bea, "x " + NouvelUUID()), absorbe = creer(d, ana, "z " + NouvelUUID());
    // This first merge supplies an identifier that has a tombstone, for the last two rows.
    ASSERT_TRUE(fusionner(d, ana, absorbe, b));
    struct Cas {
      std::string compte, absorbe, survivant, quoi;
    };
    // The last two rows show that the store's merge takes identifiers literally: it doesn't follow
    // the tombstone from absorbe to b, but finds no such entry. Following it is the work of
    // CarnetsResolusParFusion, which callers use beforehand.
    for (const Cas& c : std::vector<Cas>{{ana, a, a, "elle-même"},
                                         {ana, a, NouvelUUID(), "survivant absent"},
                                         {ana, NouvelUUID(), a, "absorbé absent"},
                                         {ana, a, x, "survivant d'un autre compte"},
                                         {ana, x, a, "absorbé d'un autre compte"},
                                         {bea, a, b, "les deux d'un autre compte"},
                                         {ana, absorbe, b, "déjà absorbé"},
                                         {ana, b, absorbe, "survivant déjà absorbé"}}) {
      auto r = fusionner(d, c.compte, c.absorbe, c.survivant);
      ASSERT_FALSE(r) << c.quoi;
      EXPECT_TRUE(r.error().est(ErrFusionIntrouvable)) << c.quoi << " : " << r.error().Message();
    }
    EXPECT_TRUE(existe(d, a));
    EXPECT_TRUE(existe(d, b));
    EXPECT_TRUE(existe(d, x));
    // A refused merge leaves no tombstone, and the earlier one still leads to b.
    EXPECT_EQ(tombe(d, ana, a), "");
    EXPECT_EQ(tombe(d, ana, absorbe), b);
  }
}

// Two merges of one pair at once, on real threads: one wins, the other finds an entry gone. The
// row lock is what makes the second wait and see the first's deletion; without it both would pass
// their check and both entries, or a duplicated tombstone, would follow.
TEST_P(ContratFusion, DeuxFusionsSimultaneesDUnePaireNeFontQuUneFusion) {
  // A race doesn't show on each try, so both orders are repeated, with a new pair in each round.
  constexpr int kTours = 12;
  for (bool inverse : {true, false}) {
    for (int tour = 0; tour < kTours; ++tour) {
      SCOPED_TRACE((inverse ? "A dans B et B dans A, tour " : "A dans B deux fois, tour ") + std::to_string(tour));
      const std::string a = creer(solo::kDomaineProf, ana, "A " + NouvelUUID());
      const std::string b = creer(solo::kDomaineProf, ana, "B " + NouvelUUID());
      // The survivor ends with two links whichever teacher it is. If B survives it gains A's
      // instagram link and the shared site link is not doubled; if A survives it already has both.
      relier(a, {{"site", "https://commun.example"}, {"instagram", "https://i.example/a"}});
      relier(b, {{"site", "https://commun.example"}});
      const std::string v = video(ana);
      ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .ProfIDs = {a, b}}));

      // Neither thread calls the store until both have arrived here, which makes the two merges
      // likely to overlap.
      std::latch depart(2);
      std::expected<BilanFusion, Erreur> r1, r2;
      std::thread t1([&] {
        // Each thread has its own context rather than sharing the fixture's. Each also writes its
        // own result, and the joins come before the reads, so the results need no lock.
        Contexte c;
        depart.arrive_and_wait();
        r1 = depot->FusionnerProf(c, ana, a, b);
      });
      std::thread t2([&] {
        Contexte c;
        depart.arrive_and_wait();
        r2 = inverse ? depot->FusionnerProf(c, ana, b, a) : depot->FusionnerProf(c, ana, a, b);
      });
      t1.join();
      t2.join();
      // Exactly one must succeed: two successes and two failures both break this check.
      ASSERT_NE(r1.has_value(), r2.has_value()) << (r1 ? "" : r1.error().Message()) << " / "
                                                << (r2 ? "" : r2.error().Message());
      const auto& perdant = r1 ? r2 : r1;
      EXPECT_TRUE(perdant.error().est(ErrFusionIntrouvable)) << perdant.error().Message();
      // B survives when the first thread won, or when both threads merged A into B. For crossed
      // merges where r1 failed, B went into A and A survives.
      const bool bSurvit = r1 || !inverse;
      const std::string survivant = bSurvit ? b : a, absorbe = bSurvit ? a : b;
      EXPECT_TRUE(existe(solo::kDomaineProf, survivant));
      EXPECT_FALSE(existe(solo::kDomaineProf, absorbe));
      EXPECT_EQ(tombe(solo::kDomaineProf, ana, absorbe), survivant);
      // With crossed merges, a tombstone in each direction would make a circle. Only the absorbed
      // one may have a tombstone.
      EXPECT_EQ(tombe(solo::kDomaineProf, ana, survivant), "");
      EXPECT_EQ(profsDe(v), std::vector<std::string>{survivant});
      EXPECT_EQ(liens(ana, survivant).size(), 2u);
    }
  }
}

// The suite runs once on the memory store and once on Pg, so a difference between the two shows as
// a failure under one name only.
INSTANTIATE_TEST_SUITE_P(Racines, ContratFusion, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
