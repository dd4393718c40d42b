// The notebook's record and marker operations, the same tests on the memory store and PostgreSQL.
// No operation stores objects yet: each root is given them directly (the memory state, or SQL).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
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

using solo::Marqueur;
using solo::Video;

using soutien::Sorte;

// For literals only: the parse result is dereferenced without a check.
video::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

// Tests act through two interface pointers, whichever store is behind them. The few steps that
// must reach the storage itself branch on SurPg.
class ContratLecteur : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    if (GetParam() == Sorte::Memoire) {
      mem_ = std::make_unique<magasin::Memoire>();
      auto c = std::make_unique<soutien::CarnetsSeuls>(mem_->Solo);
      // One object serves both interfaces. These raw pointers do not own it; `possede_` does.
      lecteur = c.get();
      videos = c.get();
      possede_ = std::move(c);
      return;
    }
    // Each PostgreSQL test gets a new database, so rows from one test are not seen by another.
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
    auto c = std::make_unique<solo::CarnetsPg>(base_->Pool());
    lecteur = c.get();
    videos = c.get();
    possede_ = std::move(c);
  }
  bool SurPg() const { return GetParam() == Sorte::Pg; }

  // In memory an account is only an identifier. On PostgreSQL a row is inserted, with a random
  // address so that several accounts in one test do not collide.
  std::string Compte() {
    if (!SurPg()) { return NouvelUUID(); }
    auto l = base_->Pool().UneLigne(ctx, "INSERT INTO compte (prenom, initiale_publique, email_principal) "
                                         "VALUES ('Ana', 'Ana', $1) RETURNING id::text",
                                    NouvelUUID() + "@exemple.fr");
    // Two levels to check: the query succeeded, and it returned a row.
    EXPECT_TRUE(l && *l);
    return l && *l ? (*l)->Texte(0) : std::string();
  }
  // A failed creation marks the test and returns an empty record, so its identifier is empty in
  // what follows.
  Video Creer(const std::string& compte, std::string titre, std::string ref = {}) {
    auto v = lecteur->CreerVideo(ctx, {.CompteID = compte, .Titre = std::move(titre), .Source = "fichier",
                                       .RefLocale = std::move(ref)});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? *v : Video{};
  }
  // A working copy (reserved when `depose` is false) as a deposit would record it.
  void PoserObjet(const std::string& id, const std::string& cle, bool depose) {
    // The memory state is edited in place, and `at` throws if the video was not created first.
    if (!SurPg()) {
      video::ObjetVideo o{.Cle = cle, .TypeContenu = "video/mp4", .TailleOctets = 1234};
      if (depose) { o.DeposeLe = T("2026-03-14T10:00:00Z"); }
      mem_->Solo.Videos.at(id).Objet = o;
      return;
    }
    // The CASE has no ELSE, so a copy that is only reserved gets a NULL deposit date, the
    // counterpart of leaving DeposeLe unset in memory.
    auto r = base_->Pool().Executer(ctx,
                                    "UPDATE video SET objet_cle = $2, objet_type = 'video/mp4', objet_taille_octets = "
                                    "1234, objet_depose_le = CASE WHEN $3::boolean THEN now() END WHERE id = $1::uuid",
                                    id, cle, depose);
    ASSERT_TRUE(r) << r.error().Message();
  }
  // Reduces a list to its titles, which lets a test compare content and order in one expectation.
  std::vector<std::string> Titres(const std::vector<Video>& vs) {
    std::vector<std::string> t;
    for (const Video& v : vs) { t.push_back(v.Titre); }
    return t;
  }

  Contexte ctx{};
  solo::DepotLecteur* lecteur = nullptr;
  solo::DepotVideos* videos = nullptr;
  std::unique_ptr<pgtest::BaseDeTest> base_{};

 private:
  std::unique_ptr<magasin::Memoire> mem_{};
  // Type-erased owner: a shared_ptr<void> keeps the deleter of the real type. Declared last, it is
  // destroyed first, while the memory state or the database it works on still exists.
  std::shared_ptr<void> possede_{};
};

// A creation takes some fields from the record and sets the rest itself. The record below fills
// both kinds so that any leak between them is visible.
TEST_P(ContratLecteur, UneCreationNEcritQueLesChampsDuneNouvelleVideoEtDeriveLaDatePrise) {
  const std::string ana = Compte();
  // The spaces around the external reference are deliberate input: they must come back unchanged,
  // not trimmed.
  Video v{.CompteID = ana, .Titre = "Cours du jeudi", .Source = "youtube", .ReferenceExterne = " dQw4w9WgXcQ ",
          .DureeS = 83.25, .RefLocale = "PHA-1", .Danse = "salsa", .DatePriseDeduite = T("2026-03-12T19:00:00Z"),
          .DatePriseSource = "metadonnees"};
  // What a creation never writes, even when the record carries it.
  v.Objet = video::ObjetVideo{.Cle = "u/x/y/travail.mp4"};
  v.VignetteOrigine = "choisie";
  v.Moderation = "restreinte";
  v.VignetteImpossibleMotif = "trop court";
  v.ZonePrise = video::ZonePrise{.Lat = 45.765, .Lon = 4.836, .Source = "appareil"};
  // Unlike the fields above, a known width is written at creation. The height is left out and must
  // stay unknown.
  v.LargeurPx = 1920;
  auto cree = lecteur->CreerVideo(ctx, v);
  ASSERT_TRUE(cree) << cree.error().Message();
  EXPECT_FALSE(cree->ID.empty());
  EXPECT_NE(cree->CreeLe, video::Instant{});
  // The effective date was not given: with no entered date, it is derived from the deduced one.
  EXPECT_EQ(cree->DatePrise, T("2026-03-12T19:00:00Z"));

  auto lu = lecteur->VideoParID(ctx, cree->ID).value();
  ASSERT_TRUE(lu);
  // The record returned by the creation and the one read afterwards go through the same checks, so
  // a creation cannot merely echo its input.
  for (const Video* x : {&*cree, &*lu}) {
    EXPECT_EQ(x->ID, cree->ID);
    EXPECT_EQ(x->CompteID, ana);
    EXPECT_EQ(x->Titre, "Cours du jeudi");
    EXPECT_EQ(x->Source, "youtube");
    EXPECT_EQ(x->ReferenceExterne, " dQw4w9WgXcQ ");
    EXPECT_EQ(x->DureeS, 83.25);
    EXPECT_EQ(x->RefLocale, "PHA-1");
    EXPECT_EQ(x->Danse, "salsa");
    EXPECT_EQ(x->DatePriseSource, "metadonnees");
    EXPECT_FALSE(x->DatePriseSaisie);
    EXPECT_FALSE(x->Objet);
    EXPECT_FALSE(x->Vignette);
    EXPECT_FALSE(x->ZonePrise);
    EXPECT_FALSE(x->VignetteImpossibleMotif);
    EXPECT_EQ(x->VignetteOrigine, "auto");
    EXPECT_EQ(x->Moderation, "neutre");
    EXPECT_EQ(x->LargeurPx, 1920);
    EXPECT_FALSE(x->HauteurPx);
  }
  EXPECT_EQ(lu->CreeLe, cree->CreeLe);

  // Empty texts come back empty (stored NULL on PostgreSQL).
  auto nu = lecteur->CreerVideo(ctx, {.CompteID = ana, .Titre = "nu", .Source = "fichier"}).value();
  // The first value() unwraps the operation's result and the second the optional record. Either
  // throws, and so fails the test, if there is nothing inside.
  auto nuLu = lecteur->VideoParID(ctx, nu.ID).value().value();
  EXPECT_EQ(nuLu.ReferenceExterne, "");
  EXPECT_EQ(nuLu.RefLocale, "");
  EXPECT_EQ(nuLu.Danse, "");
  EXPECT_EQ(nuLu.DatePriseSource, "");
  EXPECT_EQ(nuLu.DureeS, 0);
  EXPECT_FALSE(nuLu.DatePrise);
  // An unknown identifier is a successful read with no record, not an error.
  EXPECT_FALSE(lecteur->VideoParID(ctx, "00000000-0000-4000-8000-000000000000").value());
}

TEST_P(ContratLecteur, UneMiseAJourRecopieLesChampsCorrigiblesEtGardeLesTaillesNonDonnees) {
  const std::string ana = Compte();
  Video v = Creer(ana, "avant");
  // Gives both sizes a stored value, so that the update below can show one kept and one replaced.
  ASSERT_TRUE(videos->MajDimensions(ctx, v.ID, 1280, 720));
  Video maj = v;
  maj.Titre = "après";
  maj.Danse = "bachata";
  maj.RefLocale = "PHA-9";
  maj.DatePriseDeduite = T("2026-01-01T10:00:00Z");
  maj.DatePriseSource = "fichier";
  maj.DatePriseSaisie = T("2025-12-31T20:00:00Z");
  // An absent size means "not given" and leaves 1280 in place, while the height goes from 720 to
  // 1080. Empty texts behave differently: they do clear the field.
  maj.LargeurPx.reset();
  maj.HauteurPx = 1080;
  ASSERT_TRUE(lecteur->MajVideo(ctx, maj));
  Video lu = lecteur->VideoParID(ctx, v.ID).value().value();
  EXPECT_EQ(lu.Titre, "après");
  EXPECT_EQ(lu.Danse, "bachata");
  EXPECT_EQ(lu.RefLocale, "PHA-9");
  EXPECT_EQ(lu.DatePriseSource, "fichier");
  EXPECT_EQ(lu.DatePriseDeduite, T("2026-01-01T10:00:00Z"));
  EXPECT_EQ(lu.DatePrise, T("2025-12-31T20:00:00Z"));  // the entered date wins
  EXPECT_EQ(lu.LargeurPx, 1280);                         // not given: kept
  EXPECT_EQ(lu.HauteurPx, 1080);

  // Clearing the entered date lets the deduced one show again; empty texts clear.
  maj.DatePriseSaisie.reset();
  maj.RefLocale = maj.Danse = "";
  ASSERT_TRUE(lecteur->MajVideo(ctx, maj));
  lu = lecteur->VideoParID(ctx, v.ID).value().value();
  EXPECT_EQ(lu.DatePrise, T("2026-01-01T10:00:00Z"));
  EXPECT_EQ(lu.RefLocale, "");
  EXPECT_EQ(lu.Danse, "");

  Video fantome = maj;
  fantome.ID = "00000000-0000-4000-8000-000000000000";
  EXPECT_TRUE(lecteur->MajVideo(ctx, fantome));  // no record with that identifier: no error
}

// A device reference is unique within an account only. Two accounts may hold the same one, and
// each finds its own video.
TEST_P(ContratLecteur, LaReferenceDAppareilTrouveLaVideoDuCompteEtNeSeRepetePas) {
  const std::string ana = Compte(), bea = Compte();
  Video a = Creer(ana, "a", "PHA-1");
  Video b = Creer(bea, "b", "PHA-1");  // the same reference under another account
  Creer(ana, "sans");
  EXPECT_EQ(lecteur->VideoParRefLocale(ctx, ana, "PHA-1").value().value().ID, a.ID);
  EXPECT_EQ(lecteur->VideoParRefLocale(ctx, bea, "PHA-1").value().value().ID, b.ID);
  // The comparison is case-sensitive.
  EXPECT_FALSE(lecteur->VideoParRefLocale(ctx, ana, "pha-1").value());
  // The video titled "sans" has an empty reference, yet searching for an empty one must not return
  // it.
  EXPECT_FALSE(lecteur->VideoParRefLocale(ctx, ana, "").value());  // an empty reference never matches

  // A repeat within the account is refused by both stores, at creation and at update.
  EXPECT_FALSE(lecteur->CreerVideo(ctx, {.CompteID = ana, .Titre = "bis", .Source = "fichier", .RefLocale = "PHA-1"}));
  Video autre = Creer(ana, "autre", "PHA-2");
  autre.RefLocale = "PHA-1";
  EXPECT_FALSE(lecteur->MajVideo(ctx, autre));
  // The refused update must have changed nothing: the former reference is still there.
  EXPECT_EQ(lecteur->VideoParID(ctx, autre.ID).value()->RefLocale, "PHA-2");
  // Its own reference again is no repeat.
  a.Titre = "a2";
  EXPECT_TRUE(lecteur->MajVideo(ctx, a));
}

// Order of creation, oldest first, which is the reverse of what the gallery shows. Another
// account's video created in between must not appear.
TEST_P(ContratLecteur, LesVideosDuCompteVontDeLaPlusAncienneALaPlusRecente) {
  const std::string ana = Compte(), bea = Compte();
  Creer(ana, "un");
  Creer(bea, "autre");
  Creer(ana, "deux");
  Creer(ana, "trois");
  EXPECT_EQ(Titres(videos->VideosDuCompte(ctx, ana).value()), (std::vector<std::string>{"un", "deux", "trois"}));
  EXPECT_TRUE(videos->VideosDuCompte(ctx, Compte()).value().empty());
}

// The queue spans all accounts and holds every video that has a working copy, even one only
// reserved, and lacks a width or a height. A video without a copy stays out.
TEST_P(ContratLecteur, LaFileDesDimensionsTientLesCopiesAvecUneTailleInconnue) {
  const std::string ana = Compte(), bea = Compte();
  Video reservee = Creer(ana, "reservee"), deposee = Creer(bea, "deposee"), moitie = Creer(ana, "moitie"),
        connue = Creer(ana, "connue");
  Creer(ana, "sans copie");
  PoserObjet(reservee.ID, "u/a/1/travail.mp4", false);
  PoserObjet(deposee.ID, "u/b/2/travail.mp4", true);
  PoserObjet(moitie.ID, "u/a/3/travail.mp4", true);
  PoserObjet(connue.ID, "u/a/4/travail.mp4", true);
  // Only the width is known for this one, so it must remain in the queue.
  moitie.LargeurPx = 640;
  ASSERT_TRUE(lecteur->MajVideo(ctx, moitie));
  ASSERT_TRUE(videos->MajDimensions(ctx, connue.ID, 640, 480));

  auto file = videos->VideosSansDimensions(ctx).value();
  // Oldest first, with both accounts mixed.
  EXPECT_EQ(Titres(file), (std::vector<std::string>{"reservee", "deposee", "moitie"}));
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(file[0].Objet);
  EXPECT_EQ(file[0].Objet->Cle, "u/a/1/travail.mp4");
  EXPECT_FALSE(file[0].Objet->DeposeLe);

  // Once both sizes are recorded the video leaves the queue, and the others keep their order.
  ASSERT_TRUE(videos->MajDimensions(ctx, moitie.ID, 1920, 1080));
  EXPECT_EQ(Titres(videos->VideosSansDimensions(ctx).value()), (std::vector<std::string>{"reservee", "deposee"}));
  Video lu = lecteur->VideoParID(ctx, moitie.ID).value().value();
  EXPECT_EQ(lu.LargeurPx, 1920);
  EXPECT_EQ(lu.HauteurPx, 1080);
  // An identifier matching no video is accepted without effect, as for an ordinary update.
  EXPECT_TRUE(videos->MajDimensions(ctx, "00000000-0000-4000-8000-000000000000", 1, 1));
}

TEST_P(ContratLecteur, UnRemplacementDeMarqueursDonneDeNouveauxIdentifiantsEtSeLitParTemps) {
  Video v = Creer(Compte(), "cours");
  EXPECT_TRUE(lecteur->MarqueursDeVideo(ctx, v.ID).value().empty());
  // Given at 30.5, 4.25 and 12, and read back at 4.25, 12 and 30.5: the reads sort by time and not
  // by position in the list. The fields left out of the second marker must come back empty or
  // zero.
  ASSERT_TRUE(lecteur->RemplacerMarqueurs(
      ctx, v.ID,
      {{.T = 30.5, .A = 30.5, .B = 42, .Label = "passe", .Difficulte = 3, .Genre = "explication"},
       {.T = 4.25, .A = 4, .B = 0},
       {.T = 12, .A = 12, .B = 20, .Label = "tour", .Difficulte = 1}}));
  auto lus = lecteur->MarqueursDeVideo(ctx, v.ID).value();
  ASSERT_EQ(lus.size(), 3u);
  EXPECT_EQ(lus[0].T, 4.25);
  EXPECT_EQ(lus[0].A, 4);
  EXPECT_EQ(lus[0].Label, "");      // stored NULL on PostgreSQL, read back as empty text
  EXPECT_EQ(lus[0].Difficulte, 0);  // likewise
  EXPECT_EQ(lus[0].Genre, "");
  EXPECT_EQ(lus[1].Label, "tour");
  EXPECT_EQ(lus[2].B, 42);
  EXPECT_EQ(lus[2].Difficulte, 3);
  EXPECT_EQ(lus[2].Genre, "explication");
  // Neither the video nor the identifier was given in the list: the store fills in both.
  for (const Marqueur& m : lus) {
    EXPECT_EQ(m.VideoID, v.ID);
    EXPECT_TRUE(UUIDCanonique(m.ID)) << m.ID;
  }

  // The list just read, written back, comes back with new identifiers.
  ASSERT_TRUE(lecteur->RemplacerMarqueurs(ctx, v.ID, lus));
  auto relus = lecteur->MarqueursDeVideo(ctx, v.ID).value();
  ASSERT_EQ(relus.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(relus[i].T, lus[i].T);
    // The identifiers present in the list written back are ignored, so a marker's identifier does
    // not survive a replacement.
    EXPECT_NE(relus[i].ID, lus[i].ID);
  }
  // Replacing with an empty list is how a video's markers are cleared.
  ASSERT_TRUE(lecteur->RemplacerMarqueurs(ctx, v.ID, {}));
  EXPECT_TRUE(lecteur->MarqueursDeVideo(ctx, v.ID).value().empty());
  // Markers of no video are refused by both stores.
  EXPECT_FALSE(lecteur->RemplacerMarqueurs(ctx, "00000000-0000-4000-8000-000000000000", {{.T = 1}}));
}

// One video's markers screen reads both in one go: the same as the two reads.
TEST_P(ContratLecteur, LaVideoSeLitAvecSesMarqueursCommeParLesDeuxLectures) {
  const std::string compte = Compte();
  Video v = Creer(compte, "cours");
  // The ASSERTs in this lambda return from the lambda alone, so the test goes on to its next step
  // after one has failed.
  auto memeQueLesDeux = [&](std::size_t combien) {
    auto lue = lecteur->VideoAvecMarqueurs(ctx, v.ID);
    ASSERT_TRUE(lue) << lue.error().Message();
    ASSERT_TRUE(*lue);
    const Video seule = lecteur->VideoParID(ctx, v.ID).value().value();
    EXPECT_EQ((*lue)->V.ID, seule.ID);
    EXPECT_EQ((*lue)->V.CompteID, compte);
    EXPECT_EQ((*lue)->V.Titre, seule.Titre);
    EXPECT_EQ((*lue)->V.CreeLe, seule.CreeLe);
    const auto marqueurs = lecteur->MarqueursDeVideo(ctx, v.ID).value();
    ASSERT_EQ((*lue)->Marqueurs.size(), combien);
    ASSERT_EQ(marqueurs.size(), combien);
    for (std::size_t i = 0; i < combien; ++i) {
      const Marqueur &a = (*lue)->Marqueurs[i], &b = marqueurs[i];
      // Compares all eight fields position by position, so the combined read must also return the
      // markers in the same order as the separate one.
      EXPECT_EQ(std::tie(a.ID, a.VideoID, a.T, a.A, a.B, a.Label, a.Difficulte, a.Genre),
                std::tie(b.ID, b.VideoID, b.T, b.A, b.B, b.Label, b.Difficulte, b.Genre));
    }
  };
  memeQueLesDeux(0);
  // Two markers share the time 4.25, so their order depends on how ties are broken, and both reads
  // must break them the same way.
  ASSERT_TRUE(lecteur->RemplacerMarqueurs(ctx, v.ID,
                                          {{.T = 30.5, .A = 30.5, .B = 42, .Label = "passe", .Difficulte = 3},
                                           {.T = 4.25, .A = 4},
                                           {.T = 4.25, .A = 4.25, .Label = "même instant", .Genre = "explication"}}));
  memeQueLesDeux(3);
  // An unknown video gives no record, rather than a record with an empty list of markers.
  EXPECT_FALSE(lecteur->VideoAvecMarqueurs(ctx, "00000000-0000-4000-8000-000000000000").value());
}

TEST_P(ContratLecteur, UneDifficulteQueLaBaseNeTientPasLaisseLAncienJeuSurPostgreSQL) {
  Video v = Creer(Compte(), "cours");
  ASSERT_TRUE(lecteur->RemplacerMarqueurs(ctx, v.ID, {{.T = 1, .A = 1, .B = 2, .Label = "ancien"}}));
  // The first new marker is acceptable and the second is not, so by the time of the refusal the
  // replacement may be partly done. On PostgreSQL neither that marker nor the removal of the old
  // set may remain.
  auto r = lecteur->RemplacerMarqueurs(ctx, v.ID, {{.T = 5, .Label = "neuf"}, {.T = 6, .Difficulte = 40000}});
  auto lus = lecteur->MarqueursDeVideo(ctx, v.ID).value();
  if (SurPg()) {
    EXPECT_FALSE(r);  // the whole replacement is rolled back
    ASSERT_EQ(lus.size(), 1u);
    EXPECT_EQ(lus[0].Label, "ancien");
  } else {
    EXPECT_TRUE(r);  // memory keeps any integer
    ASSERT_EQ(lus.size(), 2u);
    EXPECT_EQ(lus[1].Difficulte, 40000);
  }
}

// Every column of the row reader, from a row written by SQL alone.
TEST_P(ContratLecteur, LeLecteurDeLigneAssembleLesTrenteEtUneColonnes) {
  // The row is written with SQL, so there is nothing to test on the memory store.
  if (!SurPg()) { GTEST_SKIP() << "lecture de ligne PostgreSQL"; }
  const std::string ana = Compte();
  Video v = Creer(ana, "complète");
  // Values differ from column to column, so two columns read in each other's place would be
  // noticed.
  auto r = base_->Pool().Executer(
      ctx,
      "UPDATE video SET reference_externe = 'IMG_1.MOV', duree_s = 61.5, objet_cle = 'u/a/v/travail.mov', "
      "objet_type = 'video/quicktime', objet_taille_octets = 5000000000, objet_depose_le = '2026-03-14T10:00:00Z', "
      "objet_reserve_le = '2026-03-14T09:59:00Z', vignette_cle = 'u/a/v/vignette.jpg', vignette_type = 'image/jpeg', "
      "vignette_taille_octets = 2048, ref_locale = 'PHA-1', danse = 'zouk', "
      "date_prise_deduite = '2026-03-12T19:00:00Z', date_prise_source = 'fichier', "
      "date_prise_saisie = '2026-03-11T19:00:00+01:00', zone_prise_lat = 45.765, zone_prise_lon = -4.836, "
      "zone_prise_source = 'appareil', zone_prise_consentie_le = '2026-03-01T08:00:00Z', "
      "zone_prise_consentie_version = '2026-12', moderation = 'signalee', largeur_px = 1080, hauteur_px = 1920, "
      "vignette_origine = 'choisie', vignette_impossible_motif = 'trop sombre' WHERE id = $1::uuid",
      v.ID);
  ASSERT_TRUE(r) << r.error().Message();
  Video lu = lecteur->VideoParID(ctx, v.ID).value().value();
  EXPECT_EQ(lu.ReferenceExterne, "IMG_1.MOV");
  EXPECT_EQ(lu.DureeS, 61.5);
  ASSERT_TRUE(lu.Objet);
  EXPECT_EQ(lu.Objet->Cle, "u/a/v/travail.mov");
  EXPECT_EQ(lu.Objet->TypeContenu, "video/quicktime");
  // Five billion does not fit in 32 bits, so the size has to be carried as a 64-bit integer all
  // the way.
  EXPECT_EQ(lu.Objet->TailleOctets, 5000000000);
  EXPECT_EQ(lu.Objet->DeposeLe, T("2026-03-14T10:00:00Z"));
  EXPECT_FALSE(lu.Objet->ReserveLe);  // not read here
  ASSERT_TRUE(lu.Vignette);
  EXPECT_EQ(lu.Vignette->Cle, "u/a/v/vignette.jpg");
  EXPECT_EQ(lu.Vignette->TailleOctets, 2048);
  // The UPDATE sets no deposit date for the thumbnail, so it must read as not yet arrived, without
  // borrowing the object's date.
  EXPECT_FALSE(lu.Vignette->DeposeLe);
  EXPECT_EQ(lu.RefLocale, "PHA-1");
  EXPECT_EQ(lu.Danse, "zouk");
  EXPECT_EQ(lu.DatePriseDeduite, T("2026-03-12T19:00:00Z"));
  EXPECT_EQ(lu.DatePriseSource, "fichier");
  // Written as 19:00+01:00 and read as the same instant, 18:00 UTC.
  EXPECT_EQ(lu.DatePriseSaisie, T("2026-03-11T18:00:00Z"));
  // Both dates are present in the row, and the entered one prevails over the deduced one.
  EXPECT_EQ(lu.DatePrise, T("2026-03-11T18:00:00Z"));
  ASSERT_TRUE(lu.ZonePrise);
  EXPECT_EQ(lu.ZonePrise->Lat, 45.765);
  EXPECT_EQ(lu.ZonePrise->Lon, -4.836);
  EXPECT_EQ(lu.ZonePrise->Source, "appareil");
  EXPECT_EQ(lu.ZonePrise->ConsentieLe, T("2026-03-01T08:00:00Z"));
  EXPECT_EQ(lu.ZonePrise->ConsentieVersion, "2026-12");
  EXPECT_EQ(lu.Moderation, "signalee");
  EXPECT_EQ(lu.LargeurPx, 1080);
  EXPECT_EQ(lu.HauteurPx, 1920);
  EXPECT_EQ(lu.VignetteOrigine, "choisie");
  EXPECT_EQ(lu.VignetteImpossibleMotif, "trop sombre");
  // The lookup by device reference must assemble the stored object as well, like the lookup by
  // identifier.
  EXPECT_EQ(lecteur->VideoParRefLocale(ctx, ana, "PHA-1").value()->Objet->Cle, "u/a/v/travail.mov");
}

// Each test runs on both stores; those that need SQL skip themselves in memory.
INSTANTIATE_TEST_SUITE_P(Racines, ContratLecteur, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
