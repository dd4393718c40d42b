// Deleting a video on both roots: what goes with it, what stays, and the emptying of its objects.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/stockage.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/lecteur.hpp"
#include "racine/serveur.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/magasin_qui_note.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::Sorte;
using SuppressionVideo = soutien::RacineDepot;

// Checks both halves of deleting a video: the rows that leave with it and the stored objects that
// have to be emptied. The row tests create one video to delete and a sibling to keep, call
// SupprimerVideo on the first and then query both. The object tests reserve keys through the
// depot, call ViderPourVideo over a store double, then read what the store was asked and what
// ObjetsOrphelins lists. A key the store would not remove must end up in that list, since nothing
// else in these tests would still remember it. The suites are instantiated for the memory and the
// Postgres roots, and cases that write SQL skip the first.
TEST_P(SuppressionVideo, LaVideoPartAvecSesMarqueursEtSesPartagesEtRienDAutre) {
  const std::string ana = NouveauCompte("ana@exemple.fr"), bea = NouveauCompte("bea@exemple.fr", "Béa");
  const std::string v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "partie", .Source = "fichier"}).value().ID;
  const std::string w = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "reste", .Source = "fichier"}).value().ID;
  // Both videos get the same two markers and a "voir" share, so w acts as the control: whatever
  // the deletion takes beyond v shows up as a missing row on w.
  for (const std::string& id : {v, w}) {
    ASSERT_TRUE(depot->RemplacerMarqueurs(ctx, id, {{.T = 1}, {.T = 2}}));
    ASSERT_TRUE(
        depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = id, .Actions = "voir"}));
  }
  // Same owner, beneficiary and video as the share made in the loop, with other actions: it must
  // be a row of its own, as the total of three below depends on it.
  auto copiable = depot->CreerPartage(
      ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v, .Actions = "voir,copier"});
  ASSERT_TRUE(copiable);
  ASSERT_TRUE(
      depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v, .Actions = "copier"}));
  // Only Postgres revokes the share here. The expected counts do not depend on it, so the same
  // assertions hold on both roots.
  if (SurPg()) { Sql("UPDATE partage SET statut = 'revoque' WHERE id = $1::uuid", copiable->ID); }

  // A revoked share is still counted: it goes with the video too.
  partagesDuDepot partages(*depot);
  auto emport = partages.CeQueLaSuppressionEmporte(ctx, v);
  ASSERT_TRUE(emport) << emport.error().Message();
  // Three shares name v: "voir", "voir,copier" and "copier". Two of them include "copier", hence
  // Copies is 2, and the revoked "voir,copier" counts in both figures.
  EXPECT_EQ(emport->Partages, 3);
  EXPECT_EQ(emport->Copies, 2);

  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));
  EXPECT_FALSE(depot->VideoParID(ctx, v).value());
  // Asking for the markers or shares of a deleted video yields an empty list, not an error.
  EXPECT_TRUE(depot->MarqueursDeVideo(ctx, v).value().empty());
  EXPECT_TRUE(depot->PartagesDeVideo(ctx, v).value().empty());
  EXPECT_EQ(partages.CeQueLaSuppressionEmporte(ctx, v).value().Partages, 0);
  // The control keeps its row, its two markers and its single share, the two extra shares having
  // been made on v alone.
  EXPECT_TRUE(depot->VideoParID(ctx, w).value());
  EXPECT_EQ(depot->MarqueursDeVideo(ctx, w).value().size(), 2u);
  EXPECT_EQ(depot->PartagesDeVideo(ctx, w).value().size(), 1u);
  EXPECT_EQ(depot->VideosDuCompte(ctx, ana).value().size(), 1u);

  // Deleting again, or an identifier that never existed, is no error.
  EXPECT_TRUE(depot->SupprimerVideo(ctx, v));
  // The identifier has the form of a UUID, so this exercises an absent row rather than a malformed
  // argument.
  EXPECT_TRUE(depot->SupprimerVideo(ctx, "00000000-0000-4000-8000-000000000000"));
}

// A sheet that names a space goes with its video; the space, its members and its other sheets stay.
TEST_P(SuppressionVideo, UneVideoQualifieeDansUnEspacePartSansToucherALEspace) {
  const std::string ana = NouveauCompte("ana@exemple.fr"), prof = NouveauCompte("prof@exemple.fr", "Marco");
  const canal::Espace cours =
      depot->CreerEspace(ctx, {.AnimateurID = prof, .Type = "cours", .Nom = "Salsa jeudi"}).value();
  // Only ana joins explicitly. The two members expected at the end are ana and prof, whom
  // CreerEspace enters as the space's host.
  ASSERT_TRUE(depot->RejoindreEspace(ctx, cours.ID, ana, "membre").value());
  const std::string v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "partie", .Source = "fichier"}).value().ID;
  const std::string w = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "reste", .Source = "fichier"}).value().ID;
  for (const std::string& id : {v, w}) {
    // Both sheets name the same space, so a deletion that followed the link up to the space would
    // also damage the sheet of w.
    ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = id, .CompteID = ana, .EspaceID = cours.ID}));
  }

  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));
  EXPECT_FALSE(depot->QualificationDeVideo(ctx, v).value());
  // The first value() opens the call's result and the second the optional row, so a sheet missing
  // for w fails here too.
  EXPECT_EQ(depot->QualificationDeVideo(ctx, w).value().value().EspaceID, cours.ID);
  EXPECT_EQ(depot->EspaceParID(ctx, cours.ID).value().value().Statut, "actif");
  EXPECT_EQ(depot->MembresDeLEspace(ctx, cours.ID).value().size(), 2u);
}

// Rows written by SQL, one of each kind in one fixture: the cascades take what hangs on the video, the
// training sessions opened from its announcements stay with their link cleared.
TEST_P(SuppressionVideo, LesCascadesEmportentReglagesAnalysesQualificationEtAnnonces) {
  if (!SurPg()) { GTEST_SKIP() << "ces collections rejoignent la mémoire avec leurs fonctions"; }
  const std::string ana = NouveauCompte("ana@exemple.fr"), bea = NouveauCompte("bea@exemple.fr", "Béa");
  const std::string v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "partie", .Source = "fichier"}).value().ID;
  const std::string w = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "reste", .Source = "fichier"}).value().ID;
  const std::string prof = Sql("INSERT INTO prof (compte_id, nom) VALUES ($1::uuid, 'Lina') RETURNING id::text", ana)[0]
                               .Texte(0);
  const std::string zone = Sql("INSERT INTO zone (nom) VALUES ('Lyon 1er') RETURNING id::text")[0].Texte(0);
  // These two settings carry no video_id. They are the ones expected to survive when settings
  // outside the 'video' scope are counted at the end.
  Sql("INSERT INTO reglage_explications (compte_id, portee) VALUES ($1::uuid, 'global')", ana);
  Sql("INSERT INTO reglage_explications (compte_id, portee, prof_id) VALUES ($1::uuid, 'prof', $2::uuid)", ana, prof);
  std::vector<std::string> sessions;
  // Each video receives one row of each kind, which is why every count further down is 0 for v and
  // 1 for w.
  for (const std::string& id : {v, w}) {
    Sql("INSERT INTO video_prof (compte_id, video_id, prof_id) VALUES ($1::uuid, $2::uuid, $3::uuid)", ana, id, prof);
    Sql("INSERT INTO qualification_video (video_id, compte_id, niveau) VALUES ($1::uuid, $2::uuid, 'avance')", id, ana);
    Sql("INSERT INTO reglage_explications (compte_id, portee, video_id) VALUES ($1::uuid, 'video', $2::uuid)", ana, id);
    Sql("INSERT INTO analyse_video (id, compte_id, video_id, lanes) VALUES ($1, $2::uuid, $3::uuid, '{transcript}')",
        "job_" + id, ana, id);
    // The announcement's id is kept because the slot, the application and the training session
    // below hang on it, not on the video: they test a cascade of two steps.
    const std::string annonce =
        Sql("INSERT INTO annonce (organisateur_id, video_id, declaration_contexte, danse, ambiance, zone_quartier, "
            "expire_le, zone_id) VALUES ($1::uuid, $2::uuid, 'cours', 'salsa', 'on_decouvre_ensemble', 'Lyon 1er', "
            "now() + interval '7 days', $3::uuid) RETURNING id::text",
            ana, id, zone)[0]
            .Texte(0);
    Sql("INSERT INTO creneau_annonce (annonce_id, debut, rang) VALUES ($1::uuid, now() + interval '1 day', 1)",
        annonce);
    Sql("INSERT INTO candidature (annonce_id, candidat_id, message, echeance_sla) "
        "VALUES ($1::uuid, $2::uuid, 'partante', now() + interval '2 days')",
        annonce, bea);
    // The loop visits v and then w, so sessions[0] belongs to the deleted video and sessions[1] to
    // the kept one.
    sessions.push_back(Sql("INSERT INTO session_entrainement (annonce_id, organisateur_id, creneau) "
                           "VALUES ($1::uuid, $2::uuid, now() + interval '1 day') RETURNING id::text",
                           annonce, ana)[0]
                           .Texte(0));
  }

  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));

  // One query is run twice, bound to v and then to w; partie is the count expected for the first,
  // reste for the second.
  struct Decompte {
    const char* sql;
    std::int64_t partie, reste;
  };
  for (const Decompte& c : std::vector<Decompte>{
           {"SELECT count(*) FROM video_prof WHERE video_id = $1::uuid", 0, 1},
           {"SELECT count(*) FROM qualification_video WHERE video_id = $1::uuid", 0, 1},
           {"SELECT count(*) FROM reglage_explications WHERE video_id = $1::uuid", 0, 1},
           {"SELECT count(*) FROM analyse_video WHERE video_id = $1::uuid", 0, 1},
           {"SELECT count(*) FROM annonce WHERE video_id = $1::uuid", 0, 1},
           {"SELECT count(*) FROM creneau_annonce c JOIN annonce a ON a.id = c.annonce_id WHERE a.video_id = $1::uuid",
            0, 1},
           {"SELECT count(*) FROM candidature c JOIN annonce a ON a.id = c.annonce_id WHERE a.video_id = $1::uuid", 0,
            1},
       }) {
    EXPECT_EQ(Sql(c.sql, v)[0].Entier(0), c.partie) << c.sql;
    EXPECT_EQ(Sql(c.sql, w)[0].Entier(0), c.reste) << c.sql;
  }
  // Nothing orphaned either: slots and applications of vanished announcements are gone.
  EXPECT_EQ(Sql("SELECT count(*) FROM creneau_annonce")[0].Entier(0), 1);
  // The joined counts above cannot see a row whose announcement is gone, as the join would drop it
  // and still give 0. Counting the whole table can: 1 means only the row of w is left.
  EXPECT_EQ(Sql("SELECT count(*) FROM candidature")[0].Entier(0), 1);
  // The training session opened from the deleted video's announcement stays, unlinked.
  auto seance = Sql("SELECT annonce_id IS NULL, organisateur_id::text FROM session_entrainement WHERE id = $1::uuid",
                    sessions[0]);
  // Fatal on purpose: if the session had been deleted with the announcement, seance[0] would read
  // past the end.
  ASSERT_EQ(seance.size(), 1u);
  EXPECT_TRUE(seance[0].Booleen(0));
  EXPECT_EQ(seance[0].Texte(1), ana);
  // The kept video's session must still be linked, which rules out a deletion that clears the link
  // on every session.
  EXPECT_FALSE(
      Sql("SELECT annonce_id IS NULL FROM session_entrainement WHERE id = $1::uuid", sessions[1])[0].Booleen(0));
  // Settings of the other scopes and the teacher stay.
  EXPECT_EQ(Sql("SELECT count(*) FROM reglage_explications WHERE portee <> 'video'")[0].Entier(0), 2);
  EXPECT_EQ(Sql("SELECT count(*) FROM prof")[0].Entier(0), 1);
}

// What the tests compare of an orphan entry. With prefixe set, cle stands for everything stored
// under it rather than for one object.
struct Note {
  std::string cle, motif;
  bool prefixe = false;
  bool operator==(const Note&) const = default;
};
// GoogleTest finds this overload by argument lookup and uses it when a comparison fails; without
// it a Note would be printed as raw bytes.
void PrintTo(const Note& n, std::ostream* os) {
  *os << n.cle << (n.prefixe ? " [préfixe]" : "") << " (" << n.motif << ")";
}

// Keeps the order in which the depot returns the entries, and the tests compare whole vectors, so
// that order is part of what they check.
std::vector<Note> notes(Depot& depot) {
  std::vector<Note> n;
  // Stored in a local before the loop, because iterating over value() of a temporary can leave the
  // range referring to an object already destroyed.
  const auto objets = depot.ObjetsOrphelins(Contexte{}).value();
  for (const auto& o : objets) { n.push_back({o.Cle, o.Motif, o.Prefixe}); }
  return n;
}

// The emptying the deletion runs, over the server's store and the root's journal, for a video whose
// working copy moved from mp4 to webm before any byte arrived and whose thumbnail is reserved.
class ViderUneVideo : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // lines below would use a depot that may not have been opened.
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    ana = NouveauCompte("ana@exemple.fr");
    const auto t = std::chrono::system_clock::now();
    v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value();
    // The webm reservation replaces the mp4 one in the same lane, so the row ends up naming webm
    // while the mp4 key was still handed out. These three reservations lead to four keys in the
    // tests below, extrait.mp4 being named as well.
    for (const auto& [voie, type] : {std::pair{solo::Voie::Travail, "video/mp4"}, {solo::Voie::Travail, "video/webm"},
                                     {solo::Voie::Vignette, "image/jpeg"}}) {
      const std::string cle = voie == solo::Voie::Travail ? solo::CleObjet(ana, v.ID, type).value()
                                                          : solo::CleVignette(ana, v.ID, type).value();
      ASSERT_TRUE(depot->ReserverDepot(ctx, voie, ana, v.ID, {.Cle = cle, .TypeContenu = type, .ReserveLe = t},
                                       std::nullopt));
    }
    // Read again, since the value returned by CreerVideo predates the three reservations.
    v = depot->VideoParID(ctx, v.ID).value().value();
  }
  // Spells the expected key by hand instead of calling solo::CleObjet, so Cle("travail.mp4") gives
  // "u/<ana>/<video>/travail.mp4" and a change of layout would be noticed.
  std::string Cle(std::string_view suite) const { return "u/" + ana + "/" + v.ID + "/" + std::string(suite); }

  // Starts without a store. Each test that needs one sets s.stockage itself before emptying.
  Serveur s;
  std::string ana{};
  solo::Video v{};
};

TEST_P(ViderUneVideo, UnLotPorteCeQueLesVoiesOntNommeEtUnRefusEstNoteUneFoisAvecSaPremiereRaison) {
  // The double is told to refuse this one key, and accepts the other keys of the batch.
  auto m = std::make_unique<soutien::MagasinQuiNote>(Cle("vignette.jpg"));
  // Taken before the move: the server owns the double from the next line on, and this pointer is
  // valid only while s.stockage holds it.
  soutien::MagasinQuiNote* magasin = m.get();
  s.stockage = std::move(m);
  magasinDuServeur vider(s);
  {
    CaptureJournal journal;
    // True although one object was refused: a refusal is journaled and noted, and must not stop
    // the deletion.
    EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
    EXPECT_EQ(journal.Lignes(), (std::vector<std::string>{"⚠ objet " + Cle("vignette.jpg") +
                                                          " non retiré (le magasin a refusé le retrait : 503 SlowDown) "
                                                          "— noté pour purge"}));
  }
  // The key the copy left too, since its address may have written there; no key no lane named.
  EXPECT_EQ(magasin->lots, (std::vector<std::vector<std::string>>{
                               {Cle("travail.mp4"), Cle("travail.webm"), Cle("vignette.jpg"), Cle("extrait.mp4")}}));
  // Four keys, one call: the keys travel as a single batch.
  EXPECT_EQ(magasin->appels, 1);
  const Note refusee{Cle("vignette.jpg"), "le magasin a refusé le retrait : 503 SlowDown"};
  EXPECT_EQ(notes(*depot), std::vector<Note>{refusee});

  // The same key refused again, for another reason: still one entry, with the first reason.
  magasin->refusees = {Cle("vignette.jpg"), Cle("extrait.mp4")};
  // The thumbnail is already noted with 503 and must keep that reason; extrait.mp4 is new to the
  // list and takes the 500.
  magasin->refus = "500 InternalError";
  EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
  EXPECT_EQ(notes(*depot),
            (std::vector<Note>{refusee, {Cle("extrait.mp4"), "le magasin a refusé le retrait : 500 InternalError"}}));
  // A batch refused whole leaves every key of it noted.
  magasin->lotRefuse = true;
  EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
  // Two keys were noted before this call. The refused batch adds travail.mp4 and travail.webm and
  // repeats the other two, hence 4 and not 6.
  EXPECT_EQ(notes(*depot).size(), 4u);
}

// A video whose lanes were never reserved costs the store nothing, and its deletion notes nothing.
TEST_P(ViderUneVideo, UneVideoJamaisReserveeNeCouteAucunAppel) {
  auto m = std::make_unique<soutien::MagasinQuiNote>();
  soutien::MagasinQuiNote* magasin = m.get();
  s.stockage = std::move(m);
  magasinDuServeur vider(s);
  // A second video with no reservation at all; the reservations of the fixture's v must not be
  // touched by emptying this one.
  const solo::Video nue = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "nue", .Source = "fichier"}).value();
  CaptureJournal journal;
  EXPECT_TRUE(vider.ViderPourVideo(ctx, nue, "la suppression de la vidéo"));
  EXPECT_EQ(magasin->appels, 0);
  EXPECT_TRUE(journal.Lignes().empty());
  EXPECT_TRUE(notes(*depot).empty());
}

// No store is set here, so nothing can be removed: the four keys are noted in the order the batch
// would have carried them, with one journal line each.
TEST_P(ViderUneVideo, SansMagasinChaqueCleNommeeEstNoteeEtLaSuppressionContinue) {
  magasinDuServeur vider(s);
  CaptureJournal journal;
  EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
  // The end of the reason is the phrase passed as the last argument of ViderPourVideo, so a
  // caller's wording ends up in the stored note.
  const std::string raison = "magasin non configuré au moment de la suppression de la vidéo";
  EXPECT_EQ(journal.Lignes().size(), 4u);
  EXPECT_EQ(notes(*depot), (std::vector<Note>{{Cle("travail.mp4"), raison},
                                              {Cle("travail.webm"), raison},
                                              {Cle("vignette.jpg"), raison},
                                              {Cle("extrait.mp4"), raison}}));
}

// A row recorded before its keys were kept: the store lists what lies under the video, and only
// that goes, with the keys its records name; a listing refused leaves the prefix noted.
TEST_P(ViderUneVideo, UneVideoDAvantLaNoteDesClesSeVideParSonPrefixe) {
  if (!SurPg()) { GTEST_SKIP() << "la mémoire naît avec la note des clés"; }
  // v was read in SetUp and is passed on unchanged, so the different path expected below can only
  // come from the row as it now stands.
  Sql("UPDATE video SET cles_signees = NULL WHERE id = $1::uuid", v.ID);
  auto m = std::make_unique<soutien::MagasinQuiNote>();
  soutien::MagasinQuiNote* magasin = m.get();
  // travail.mov was never reserved, so only a listing can find it. The last key belongs to the
  // same account but lies outside the video's prefix and has to survive.
  magasin->presentes = {Cle("travail.mov"), Cle("vignette.jpg"), "u/" + ana + "/autre/travail.mp4"};
  s.stockage = std::move(m);
  magasinDuServeur vider(s);
  EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
  // The first batch is what the listing found under the prefix, the second what the row still
  // names and the listing lacked. vignette.jpg is in both and is sent once; travail.mp4 is in
  // neither, the row having moved on to webm.
  EXPECT_EQ(magasin->lots, (std::vector<std::vector<std::string>>{{Cle("travail.mov"), Cle("vignette.jpg")},
                                                                   {Cle("travail.webm"), Cle("extrait.mp4")}}));
  EXPECT_EQ(magasin->presentes, std::set<std::string>{"u/" + ana + "/autre/travail.mp4"});
  EXPECT_TRUE(notes(*depot).empty());

  // With no listing, the exact keys are unknown, so a single entry with the prefix flag takes the
  // place of one entry per object.
  magasin->listageRefuse = true;
  EXPECT_TRUE(vider.ViderPourVideo(ctx, v, "la suppression de la vidéo"));
  EXPECT_EQ(notes(*depot), (std::vector<Note>{{"u/" + ana + "/" + v.ID + "/",
                                               "le magasin a refusé le retrait : 503 SlowDown", true}}));
}

// Both instantiations may use the prefix Racines because GoogleTest joins it to the suite's name,
// which differs.
INSTANTIATE_TEST_SUITE_P(Racines, ViderUneVideo, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

INSTANTIATE_TEST_SUITE_P(Racines, SuppressionVideo, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
