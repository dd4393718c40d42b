// The places and events notebooks and the tag cloud, the same tests on the memory store and on
// PostgreSQL. Sheets have no operation here: each root is given them directly (memory state or SQL).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/magasin/magasin.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/depot_memoire.hpp"
#include "internal/solo/depot_pg.hpp"
#include "tests/support/carnets_seuls.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::Etiquette;
using solo::Evenement;
using solo::LieuPerso;
using soutien::Sorte;
using Instant = std::chrono::system_clock::time_point;

// Dereferences the parsed value without a check, so it takes only literals known to be well
// formed.
Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

// What a sheet says of the notebooks, as each root holds it.
struct FicheLue {
  // Empty means that the sheet names no place or no event, on both stores: the SQL read turns NULL
  // into an empty string.
  std::string Lieu{}, Evenement{};
  Instant MajLe{};
};

// Each test runs on both stores. `depot` and `lecteur` are two views of one store object, so a
// video created through one belongs to the same state as the notebooks read through the other.
class ContratCarnetsPerso : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    std::unique_ptr<soutien::CarnetsSeuls> m;
    std::unique_ptr<solo::CarnetsPg> p;
    if (!SurPg()) {
      mem_ = std::make_unique<magasin::Memoire>();
      m = std::make_unique<soutien::CarnetsSeuls>(mem_->Solo);
      // The plain pointers are taken before ownership moves to `possede_`; the object itself does
      // not move, so they stay valid.
      depot = m.get();
      lecteur = m.get();
      // The shared pointer to void keeps the deleter of the real type, so one member can own
      // either store.
      possede_ = std::move(m);
    } else {
      auto b = pgtest::NouvelleBase();
      // Fatal, so that the test body does not run with `depot` still null.
      ASSERT_TRUE(b) << b.error();
      base_ = std::move(*b);
      p = std::make_unique<solo::CarnetsPg>(base_->Pool());
      depot = p.get();
      lecteur = p.get();
      possede_ = std::move(p);
    }
    ana = Compte();
    bea = Compte();
  }
  bool SurPg() const { return GetParam() == Sorte::Pg; }

  // Also called in the middle of a test, whenever a notebook with nothing in it is needed. The
  // random address keeps the rows distinct.
  std::string Compte() {
    if (!SurPg()) { return NouvelUUID(); }
    auto l = base_->Pool().UneLigne(ctx, "INSERT INTO compte (prenom, initiale_publique, email_principal) "
                                         "VALUES ('Ana', 'Ana', $1) RETURNING id::text",
                                    NouvelUUID() + "@exemple.fr");
    EXPECT_TRUE(l && *l);
    return l && *l ? (*l)->Texte(0) : std::string();
  }
  std::string Video(const std::string& compte) {
    auto v = lecteur->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  // Creates a place that is expected to be accepted; tests that expect a refusal call the store
  // directly. A failure is reported and gives a place with an empty id.
  LieuPerso Lieu(const std::string& compte, std::string alias) {
    auto l = depot->CreerLieuPerso(ctx, {.CompteID = compte, .Alias = std::move(alias)});
    EXPECT_TRUE(l) << (l ? "" : l.error().Message());
    return l ? *l : LieuPerso{};
  }
  Evenement Even(const std::string& compte, std::string nom) {
    auto e = depot->CreerEvenement(ctx, {.CompteID = compte, .Nom = std::move(nom)});
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    return e ? *e : Evenement{};
  }
  // An empty `lieu` or `evenement` means none. The time is fixed in the past so that a later stamp
  // can be told from an untouched sheet. Call it once per video: PostgreSQL gets a plain insert,
  // while memory would overwrite.
  void PoserFiche(const std::string& video, const std::string& compte, const std::vector<std::string>& etiquettes,
                  const std::string& lieu = {}, const std::string& evenement = {}) {
    const Instant majLe = T("2026-01-02T03:04:05Z");
    if (!SurPg()) {
      mem_->Solo.Qualifications[video] = {.VideoID = video, .CompteID = compte, .LieuPersoID = lieu,
                                          .EvenementID = evenement, .Etiquettes = etiquettes, .MajLe = majLe};
      return;
    }
    // `NULLIF` has to act before the cast, since an empty string is not a valid uuid.
    auto r = base_->Pool().Executer(
        ctx,
        "INSERT INTO qualification_video (video_id, compte_id, lieu_perso_id, evenement_id, etiquettes, maj_le) "
        "VALUES ($1::uuid, $2::uuid, NULLIF($3, '')::uuid, NULLIF($4, '')::uuid, $5::text[], $6::timestamptz)",
        video, compte, lieu, evenement, etiquettes, majLe);
    ASSERT_TRUE(r) << r.error().Message();
  }
  // Reads the sheet behind the store's back. The sheet must exist: `at` throws in memory, and on
  // PostgreSQL a missing row fails the test and gives an empty one.
  FicheLue Fiche(const std::string& video) {
    if (!SurPg()) {
      const solo::Qualification& q = mem_->Solo.Qualifications.at(video);
      return {q.LieuPersoID, q.EvenementID, q.MajLe};
    }
    auto l = base_->Pool().UneLigne(ctx,
                                    "SELECT COALESCE(lieu_perso_id::text, ''), COALESCE(evenement_id::text, ''), "
                                    "maj_le FROM qualification_video WHERE video_id = $1::uuid",
                                    video);
    EXPECT_TRUE(l && *l);
    return l && *l ? FicheLue{(*l)->Texte(0), (*l)->Texte(1), (*l)->Instant(2)} : FicheLue{};
  }

  Contexte ctx{};
  // Neither pointer owns the store; `possede_` does.
  solo::DepotCarnetsPerso* depot = nullptr;
  solo::DepotLecteur* lecteur = nullptr;
  std::string ana{}, bea{};

 private:
  // Members are destroyed in reverse order, so the store in `possede_` goes first, then the memory
  // or the database it works on.
  std::unique_ptr<pgtest::BaseDeTest> base_{};
  std::unique_ptr<magasin::Memoire> mem_{};
  std::shared_ptr<void> possede_{};
};

// Keeps the order of the list, which the tests check along with the names.
std::vector<std::string> Alias(const std::vector<LieuPerso>& lieux) {
  std::vector<std::string> a;
  for (const LieuPerso& l : lieux) { a.push_back(l.Alias); }
  return a;
}

TEST_P(ContratCarnetsPerso, UnLieuSeRetrouveParSaCleDeRappelEtSeulementDansSonCompte) {
  const LieuPerso etoile = Lieu(ana, "Studio Étoile");
  EXPECT_FALSE(etoile.ID.empty());
  // The caller gave no creation time, so a value other than the epoch shows that the store set it.
  EXPECT_NE(etoile.CreeLe, Instant{});
  EXPECT_EQ(etoile.CompteID, ana);
  EXPECT_EQ(depot->LieuPersoParID(ctx, etoile.ID).value()->Alias, "Studio Étoile");
  // An unknown id is a successful read with nothing in it: `value()` does not throw, and the
  // optional is empty.
  EXPECT_FALSE(depot->LieuPersoParID(ctx, NouvelUUID()).value());
  // Case, accents and spacing do not make another place.
  for (const char* meme : {"studio etoile", "STUDIO ÉTOILE", "Studio  Étoile", "studio étoile"}) {
    // Each spelling differs by case, accents or a doubled space, and all are refused because they
    // reduce to the key of "Studio Étoile".
    auto r = depot->CreerLieuPerso(ctx, {.CompteID = ana, .Alias = meme});
    ASSERT_FALSE(r) << meme;
    EXPECT_TRUE(r.error().est(solo::ErrNomPris)) << meme;
  }
  // Another account has its own notebook.
  Lieu(bea, "studio etoile");
  Lieu(ana, "cave");
  Lieu(ana, "Bal");
  // The order ignores case: by bytes, "Studio Étoile" would come before "cave". It is not the
  // order of creation either.
  EXPECT_EQ(Alias(depot->LieuxPersoDuCompte(ctx, ana).value()),
            (std::vector<std::string>{"Bal", "cave", "Studio Étoile"}));
  EXPECT_EQ(Alias(depot->LieuxPersoDuCompte(ctx, bea).value()), std::vector<std::string>{"studio etoile"});
}

TEST_P(ContratCarnetsPerso, UnRenommageRefuseLaCleDUnAutreLieuEtAccepteLaSienne) {
  const LieuPerso etoile = Lieu(ana, "Studio Étoile");
  const LieuPerso cave = Lieu(ana, "cave");
  Lieu(bea, "grange");
  // The leading space and the capitals vanish in the key, so this is the name of `etoile`, a
  // different place, and the rename is refused.
  auto pris = depot->RenommerLieuPerso(ctx, cave.ID, " studio ETOILE");
  ASSERT_FALSE(pris);
  EXPECT_TRUE(pris.error().est(solo::ErrNomPris));
  // Its own key under another spelling, and another account's name, are free.
  ASSERT_TRUE(depot->RenommerLieuPerso(ctx, etoile.ID, "STUDIO etoile"));
  // Only bea has a "grange", and names are compared within one account.
  ASSERT_TRUE(depot->RenommerLieuPerso(ctx, cave.ID, "Grange"));
  // The spelling typed last is what gets stored and shown; the key serves only for comparison.
  EXPECT_EQ(Alias(depot->LieuxPersoDuCompte(ctx, ana).value()), (std::vector<std::string>{"Grange", "STUDIO etoile"}));
  // No such place: nothing changes, no error.
  EXPECT_TRUE(depot->RenommerLieuPerso(ctx, NouvelUUID(), "ailleurs"));
  EXPECT_TRUE(depot->SupprimerLieuPerso(ctx, NouvelUUID()));
}

TEST_P(ContratCarnetsPerso, UnEvenementGardeSesJoursAMinuitUTCEtLesReecritTousALaMiseAJour) {
  // The end falls two days before the start on purpose, and both stores must accept it.
  auto cree = depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = "Festival d'été",
                                          .DebutLe = T("2026-07-14T00:00:00Z"), .FinLe = T("2026-07-12T00:00:00Z")});
  ASSERT_TRUE(cree) << cree.error().Message();
  const Evenement lu = *depot->EvenementParID(ctx, cree->ID).value();
  // The record returned by the creation and the one read back must agree. The cast gives both
  // pointers the same type, without which the braced list has no single element type.
  for (const Evenement* e : {static_cast<const Evenement*>(&*cree), &lu}) {
    EXPECT_EQ(e->Nom, "Festival d'été");
    EXPECT_EQ(e->DebutLe, T("2026-07-14T00:00:00Z"));
    EXPECT_EQ(e->FinLe, T("2026-07-12T00:00:00Z"));  // no rule links the two days
    EXPECT_EQ(e->CompteID, ana);
  }
  // "d ete" and "d'été" give two different keys, so this creates a second event, which the refused
  // rename further down runs into.
  auto repete = depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = "festival d ete"});
  EXPECT_TRUE(repete) << "the apostrophe is part of the key";
  // Capitals alone do not make another name, so this one is taken.
  auto pris = depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = "FESTIVAL D'ÉTÉ"});
  ASSERT_FALSE(pris);
  EXPECT_TRUE(pris.error().est(solo::ErrNomPris));

  Evenement maj = lu;
  maj.Nom = "Festival d'automne";
  // An absent day has to be written as absent: the update must clear the old start rather than
  // keep it.
  maj.DebutLe.reset();
  maj.FinLe = T("2026-10-01T00:00:00Z");
  ASSERT_TRUE(depot->MajEvenement(ctx, maj));
  const Evenement relu = *depot->EvenementParID(ctx, lu.ID).value();
  EXPECT_EQ(relu.Nom, "Festival d'automne");
  EXPECT_FALSE(relu.DebutLe);
  EXPECT_EQ(relu.FinLe, T("2026-10-01T00:00:00Z"));
  // The update leaves the creation time alone.
  EXPECT_EQ(relu.CreeLe, lu.CreeLe);

  // This is now the key of the second event, so the whole update is refused.
  maj.Nom = "Festival d ete";
  auto conflit = depot->MajEvenement(ctx, maj);
  ASSERT_FALSE(conflit);
  EXPECT_TRUE(conflit.error().est(solo::ErrNomPris));
  // The list read after the refusal still shows "Festival d'automne": nothing of the failed update
  // was kept.
  std::vector<std::string> noms;
  const auto evenements = depot->EvenementsDuCompte(ctx, ana).value();
  for (const Evenement& e : evenements) { noms.push_back(e.Nom); }
  EXPECT_EQ(noms, (std::vector<std::string>{"festival d ete", "Festival d'automne"}));
  EXPECT_TRUE(depot->EvenementsDuCompte(ctx, bea).value().empty());
  // An unknown id is accepted in silence, as for places.
  EXPECT_TRUE(depot->MajEvenement(ctx, {.ID = NouvelUUID(), .Nom = "x"}));
}

TEST_P(ContratCarnetsPerso, UneSuppressionDetacheLesFichesQuiNommentLEntree) {
  const LieuPerso cave = Lieu(ana, "cave");
  const LieuPerso bal = Lieu(ana, "bal");
  const Evenement stage = Even(ana, "stage");
  std::vector<std::string> videos;
  // Three sheets name both the place and the event, so each deletion has several sheets to detach
  // and one link to leave in place.
  for (int i = 0; i < 3; ++i) {
    videos.push_back(Video(ana));
    PoserFiche(videos.back(), ana, {}, cave.ID, stage.ID);
  }
  const std::string autre = Video(ana);
  // A sheet naming another place, which must come through with its link and its time unchanged.
  PoserFiche(autre, ana, {}, bal.ID);
  // Five seconds of slack allow for a database clock slightly behind that of the test.
  const Instant avant = std::chrono::system_clock::now() - std::chrono::seconds(5);

  ASSERT_TRUE(depot->SupprimerLieuPerso(ctx, cave.ID));
  EXPECT_FALSE(depot->LieuPersoParID(ctx, cave.ID).value());
  for (const std::string& v : videos) {
    const FicheLue f = Fiche(v);
    EXPECT_EQ(f.Lieu, "");
    // Detaching the place must not touch the event on the same sheet.
    EXPECT_EQ(f.Evenement, stage.ID);
    // PostgreSQL stamps the detachment; memory leaves the sheet's time as it was.
    if (SurPg()) {
      EXPECT_GT(f.MajLe, avant);
    } else {
      EXPECT_EQ(f.MajLe, T("2026-01-02T03:04:05Z"));
    }
  }
  // Only the sheets naming the deleted place are touched, so this one keeps its fixed time.
  EXPECT_EQ(Fiche(autre).Lieu, bal.ID);
  EXPECT_EQ(Fiche(autre).MajLe, T("2026-01-02T03:04:05Z"));

  ASSERT_TRUE(depot->SupprimerEvenement(ctx, stage.ID));
  EXPECT_FALSE(depot->EvenementParID(ctx, stage.ID).value());
  // The sheets outlive both deletions and end with neither a place nor an event.
  for (const std::string& v : videos) { EXPECT_EQ(Fiche(v).Evenement, ""); }
}

TEST_P(ContratCarnetsPerso, LeNuageCompteLesFichesDuCompteParNombrePuisParLibelle) {
  // An account without sheets gets an empty cloud, not an error.
  EXPECT_TRUE(depot->EtiquettesDuCompte(ctx, ana).value().empty());
  // Counted by sheet: "lent" is on three, "zouk" on two, the other five labels on one each. The
  // last sheet has no tags and adds nothing.
  const std::vector<std::vector<std::string>> fiches{
      {"salsa", "lent", "zouk"}, {"zouk", "lent"}, {"bachata"}, {"lent", "épaule"}, {"Z", "a"}, {}};
  for (const auto& etiquettes : fiches) { PoserFiche(Video(ana), ana, etiquettes); }
  // If this account were counted, "lent" would reach 4 and "salsa" 2.
  PoserFiche(Video(bea), bea, {"salsa", "lent", "autre"});

  std::vector<std::pair<std::string, std::int64_t>> nuage;
  const auto lues = depot->EtiquettesDuCompte(ctx, ana).value();
  // "épaule" comes last among the ones because its first UTF-8 byte is above those of plain
  // letters.
  for (const Etiquette& e : lues) { nuage.emplace_back(e.Libelle, e.Nb); }
  // Equal counts in byte order of their labels, on both stores.
  EXPECT_EQ(nuage, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"lent", 3}, {"zouk", 2}, {"Z", 1}, {"a", 1}, {"bachata", 1}, {"salsa", 1}, {"épaule", 1}}));
}

// Creations of one name at the same instant: one entry, every other caller told the name is taken.
TEST_P(ContratCarnetsPerso, DesCreationsSimultaneesDuMemeNomNeDonnentQuUneEntree) {
  // Eight threads over four spellings: each spelling is tried twice, and all of them share one
  // key.
  constexpr int kFils = 8;
  const std::vector<std::string> graphies{"Salle Pleyel", "salle pleyel", "SALLE  PLEYEL", "Sallé Pleyel"};
  // Even rounds create places and odd ones events, three rounds of each.
  for (int tour = 0; tour < 6; ++tour) {
    const bool lieux = tour % 2 == 0;
    // A new account each round, so the entry left by an earlier round cannot be what makes the
    // name taken.
    const std::string compte = Compte();
    // Holds the threads until all eight have arrived, so that the creations overlap. A latch
    // serves only once, hence a new one each round.
    std::latch depart(kFils);
    std::atomic<int> crees{0}, pris{0};
    std::vector<std::thread> fils;
    for (int i = 0; i < kFils; ++i) {
      // `i` is copied because the loop changes it while the threads run. The rest is taken by
      // reference, which holds because the threads are joined before the round ends.
      fils.emplace_back([&, i] {
        const std::string& nom = graphies[static_cast<std::size_t>(i) % graphies.size()];
        depart.arrive_and_wait();
        // Brings the error of either branch to one place, so places and events are judged by the
        // same rule.
        std::optional<Erreur> echec;
        if (lieux) {
          auto r = depot->CreerLieuPerso(ctx, {.CompteID = compte, .Alias = nom});
          if (!r) { echec = r.error(); }
        } else {
          auto r = depot->CreerEvenement(ctx, {.CompteID = compte, .Nom = nom});
          if (!r) { echec = r.error(); }
        }
        if (!echec) {
          ++crees;
        } else if (echec->est(solo::ErrNomPris)) {
          ++pris;
        } else {
          // Losing the race must come back as `ErrNomPris`; a different error reaching the caller
          // fails the test.
          ADD_FAILURE() << echec->Message();
        }
      });
    }
    // Joined before the counters are read and before the latch and the account go out of scope.
    for (std::thread& f : fils) { f.join(); }
    // With eight threads, one creation and seven refusals are expected.
    EXPECT_EQ(crees.load(), 1) << "tour " << tour;
    EXPECT_EQ(pris.load(), kFils - 1) << "tour " << tour;
    // The answers alone do not prove it: the notebook itself must hold a single entry.
    const std::size_t n = lieux ? depot->LieuxPersoDuCompte(ctx, compte).value().size()
                                : depot->EvenementsDuCompte(ctx, compte).value().size();
    EXPECT_EQ(n, 1u) << "tour " << tour;
  }
}

// Both stores run the same tests, each named after its store by `NomDeSorte`.
INSTANTIATE_TEST_SUITE_P(Racines, ContratCarnetsPerso, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
