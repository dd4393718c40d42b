// The qualification sheet's store operations, the same tests on the memory root and PostgreSQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/qualification.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::Prof;
using solo::Qualification;
using soutien::Sorte;

// The tests write a whole sheet for one of Ana's videos and read it back by the video's
// identifier, alone, with its teachers, or joined to the video. A video, a teacher and a space can
// be created on demand as things for the sheet to refer to. Replacement is the one way of writing
// a sheet used here, so a test moves it from one state to the next by replacing it again. On
// PostgreSQL the references must name real rows, which is why the space helper behaves differently
// there.
class ContratFiches : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    // The video belongs to Ana, so her account has to be created first.
    v = video(ana);
  }
  std::string video(const std::string& compte) {
    auto cree = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "Cours", .Source = "fichier"});
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    return cree ? cree->ID : std::string();
  }
  std::string prof(const std::string& compte, const std::string& nom) {
    auto p = depot->CreerProf(ctx, {.CompteID = compte, .Nom = nom});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? p->ID : std::string();
  }
  // A space the account is an active member of (its rows on PostgreSQL; memory checks nothing).
  std::string espace() {
    // Nothing looks the space up in memory, so a fresh identifier is enough there.
    if (!SurPg()) { return NouvelUUID(); }
    // The row's identifier is returned as text by the insertion itself. A fresh UUID serves as
    // invitation code, so repeated calls do not reuse one. If no row comes back the caller gets an
    // empty string.
    auto l = Sql("INSERT INTO espace (animateur_id, type, nom, code_invitation) "
                 "VALUES ($1::uuid, 'cours', 'Salsa jeudi', $2) RETURNING id::text",
                 bea, NouvelUUID());
    return l.empty() ? std::string() : l[0].Texte(0);
  }
  std::vector<std::string> nomsDesProfs(const std::string& video) {
    std::vector<std::string> n;
    const std::vector<Prof> profs = depot->ProfsDeVideo(ctx, video).value();
    for (const Prof& p : profs) { n.push_back(p.Nom); }
    return n;
  }

  std::string ana{}, bea{}, v{};
};

TEST_P(ContratFiches, UneVideoSansFicheNAPasDeQualificationNiDeProf) {
  // A video without a sheet reads as a success holding nothing, and its teachers as an empty list;
  // neither is an error.
  EXPECT_FALSE(depot->QualificationDeVideo(ctx, v).value());
  EXPECT_TRUE(depot->ProfsDeVideo(ctx, v).value().empty());
}

TEST_P(ContratFiches, UnRemplacementSeRelitEntierEtLesProfsViennentParNom) {
  const std::string zoe = prof(ana, "Zoé"), bruno = prof(ana, "bruno"), alma = prof(ana, "Alma");
  const std::string cours = espace();
  // Five seconds of slack let the comparison hold even if the store's clock runs slightly behind
  // the test's.
  const auto avant = std::chrono::system_clock::now() - std::chrono::seconds(5);
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .Niveau = "intermediaire",
                                                  .EspaceID = cours, .Etiquettes = {"salsa", "tour à droite"},
                                                  .ProfIDs = {zoe, bruno, alma}}));
  auto q = depot->QualificationDeVideo(ctx, v).value();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->VideoID, v);
  EXPECT_EQ(q->CompteID, ana);
  EXPECT_EQ(q->Niveau, "intermediaire");
  EXPECT_EQ(q->EspaceID, cours);
  // The place and the event were left out of the replacement, and they read back as empty strings.
  EXPECT_EQ(q->LieuPersoID, "");
  EXPECT_EQ(q->EvenementID, "");
  EXPECT_EQ(q->Etiquettes, (std::vector<std::string>{"salsa", "tour à droite"}));
  EXPECT_GT(q->MajLe, avant);
  // The set is what counts; its order is the store's.
  std::vector<std::string> ids = q->ProfIDs;
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> attendus{zoe, bruno, alma};
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(ids, attendus);
  // The teachers were given as Zoé, bruno, Alma. Plain byte order would put "Zoé" before "bruno",
  // since capitals come first, so this also shows that case does not count in the sorting.
  EXPECT_EQ(nomsDesProfs(v), (std::vector<std::string>{"Alma", "bruno", "Zoé"}));

  // An empty replacement keeps a sheet with nothing on it, and a fresh time.
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana}));
  // Fields left out of a replacement are erased, not kept: the level, space, labels and teachers
  // set above are all gone.
  auto vide = depot->QualificationDeVideo(ctx, v).value();
  ASSERT_TRUE(vide);
  EXPECT_EQ(vide->Niveau, "");
  EXPECT_EQ(vide->EspaceID, "");
  EXPECT_TRUE(vide->Etiquettes.empty());
  EXPECT_TRUE(vide->ProfIDs.empty());
  // Equality is allowed because two writes close together can carry the same time.
  EXPECT_GE(vide->MajLe, q->MajLe);
  EXPECT_TRUE(depot->ProfsDeVideo(ctx, v).value().empty());
}

// The sheet's answer reads the video, the sheet and its teachers in one go: the same as the separate
// reads, in every state of the sheet; an unknown video reads as none.
TEST_P(ContratFiches, LaFicheSeLitAvecSesProfsCommeParLesDeuxLectures) {
  // The comparison is run again after each change of the sheet. A fatal assertion inside leaves
  // only the lambda, so the test goes on to its next state, and the trace says which state failed.
  auto memeQueLesDeux = [&](const char* etat) {
    SCOPED_TRACE(etat);
    auto lue = depot->VideoAvecFiche(ctx, v);
    ASSERT_TRUE(lue) << lue.error().Message();
    // Two layers are checked: the call succeeded, then the video was found. Both must hold before
    // the double dereference below.
    ASSERT_TRUE(*lue);
    EXPECT_EQ((*lue)->V.ID, v);
    EXPECT_EQ((*lue)->V.Titre, depot->VideoParID(ctx, v).value()->Titre);
    const solo::FicheEtProfs* fiche = &(*lue)->Fiche;
    auto q = depot->QualificationDeVideo(ctx, v).value();
    auto profs = depot->ProfsDeVideo(ctx, v).value();
    // This has to be fatal, because the block below reads the joined sheet after testing only q.
    ASSERT_EQ(fiche->Quali.has_value(), q.has_value());
    if (q) {
      EXPECT_EQ(fiche->Quali->VideoID, q->VideoID);
      EXPECT_EQ(fiche->Quali->CompteID, q->CompteID);
      EXPECT_EQ(fiche->Quali->Niveau, q->Niveau);
      EXPECT_EQ(fiche->Quali->EspaceID, q->EspaceID);
      EXPECT_EQ(fiche->Quali->Etiquettes, q->Etiquettes);
      // The vectors are compared in order, so both reads must list the teachers' identifiers in
      // the same sequence.
      EXPECT_EQ(fiche->Quali->ProfIDs, q->ProfIDs);
      EXPECT_EQ(fiche->Quali->MajLe, q->MajLe);
    }
    ASSERT_EQ(fiche->Profs.size(), profs.size());
    for (std::size_t i = 0; i < profs.size(); ++i) {
      EXPECT_EQ(fiche->Profs[i].ID, profs[i].ID);
      EXPECT_EQ(fiche->Profs[i].Nom, profs[i].Nom);
      EXPECT_EQ(fiche->Profs[i].CompteID, profs[i].CompteID);
      EXPECT_EQ(fiche->Profs[i].CreeLe, profs[i].CreeLe);
    }
  };
  memeQueLesDeux("sans fiche");
  // The quotes, backslash, comma and braces in this name are characters that JSON or PostgreSQL's
  // array text treats specially, so a joined read that escaped them badly would differ from the
  // separate one.
  const std::string zoe = prof(ana, "Zoé"), guillemets = prof(ana, R"(O'Brien, "Jo" \ {x})");
  // In PostgreSQL's array text a comma separates elements and an unquoted NULL means a null, so
  // these labels must come back as plain strings, quotes included.
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .Niveau = "avance",
                                                  .Etiquettes = {R"(a,b "c")", "NULL"},
                                                  .ProfIDs = {zoe, guillemets}}));
  memeQueLesDeux("avec deux profs");
  // Comparing the two reads would also pass if both lost the teachers; the count shows that both
  // are really there.
  ASSERT_EQ(depot->VideoAvecFiche(ctx, v).value()->Fiche.Profs.size(), 2u);
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana}));
  memeQueLesDeux("vide");
  EXPECT_FALSE(depot->VideoAvecFiche(ctx, "00000000-0000-4000-8000-000000000000").value());
}

TEST_P(ContratFiches, LaFicheEtSesProfsPartentAvecLaVideo) {
  const std::string p = prof(ana, "P");
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .ProfIDs = {p}}));
  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));
  // Removing the video is enough: the test does not clear the sheet beforehand.
  EXPECT_FALSE(depot->QualificationDeVideo(ctx, v).value());
  EXPECT_TRUE(depot->ProfsDeVideo(ctx, v).value().empty());
  EXPECT_TRUE(depot->ProfParID(ctx, p).value());  // the teacher stays in the notebook
}

// The database refuses what names another account's teacher, and the old sheet stays whole; in
// memory the handler's checks are the only ones.
TEST_P(ContratFiches, SurPostgreSQLUnProfDUnAutreCompteAnnuleToutLeRemplacement) {
  if (!SurPg()) { GTEST_SKIP() << "aucun contrôle référentiel en mémoire"; }
  const std::string mien = prof(ana, "Mien"), sien = prof(bea, "Sien");
  // This valid sheet is the state that must survive each refusal below.
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .Niveau = "avance",
                                                  .ProfIDs = {mien}}));
  // Each sheet has one reference that cannot hold: a teacher of Béa's, then an unknown teacher,
  // space, place and event. The first also names a valid teacher, so keeping just the good half
  // would show. All carry the level "debutant", so a replacement applied in part would change the
  // "avance" read back.
  for (const Qualification& q : std::vector<Qualification>{
           {.VideoID = v, .CompteID = ana, .Niveau = "debutant", .ProfIDs = {mien, sien}},
           {.VideoID = v, .CompteID = ana, .Niveau = "debutant", .ProfIDs = {NouvelUUID()}},
           {.VideoID = v, .CompteID = ana, .Niveau = "debutant", .EspaceID = NouvelUUID()},
           {.VideoID = v, .CompteID = ana, .Niveau = "debutant", .LieuPersoID = NouvelUUID()},
           {.VideoID = v, .CompteID = ana, .Niveau = "debutant", .EvenementID = NouvelUUID()},
       }) {
    EXPECT_FALSE(depot->RemplacerQualification(ctx, q));
    auto lue = depot->QualificationDeVideo(ctx, v).value();
    ASSERT_TRUE(lue);
    EXPECT_EQ(lue->Niveau, "avance");
    EXPECT_EQ(lue->ProfIDs, std::vector<std::string>{mien});
  }
}

// The same expectations are run on both stores; the reference test skips itself in memory.
INSTANTIATE_TEST_SUITE_P(Racines, ContratFiches, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
