// The social repository on both roots: contact links and what breaking one revokes, the shares'
// reads and revocation, reports, and the moderation state on the video records.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/social/partages.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using social::LienContact;
using social::Partage;
using soutien::Sorte;

// Every test runs once on the memory repository and once on PostgreSQL, and the same expectations
// must hold on both. The fixture first creates three accounts, then the tests drive links, shares,
// reports and video states through depot and read them back through it. Raw SQL is used only under
// SurPg(), for columns or states the repository calls do not give. Several tests compare whole
// lists, so they need a base holding no records but their own. The last test describes each list
// as data and runs one scenario over all of them, comparing the paged read with the whole one.
const std::string kNulle = "00000000-0000-4000-8000-000000000000";

// The helpers unwrap results with value(), so a repository failure in a preparation step throws
// and fails the test there instead of letting it go on with an empty id.
class ContratSocial : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal assertion in the base SetUp only leaves that function. Without this check the
    // accounts would be created on a repository that may not have been opened.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    cid = NouveauCompte("cid@exemple.fr", "Cid");
  }
  std::string video(const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
  }
  // Writes the share straight into the repository, with no contact link needed first: the tests
  // share from ana to cid, who have none. A link matters here only when breaking it revokes
  // shares.
  Partage partager(const std::string& de, const std::string& a, const std::string& v, std::string actions = "voir") {
    return depot->CreerPartage(ctx, {.ProprietaireID = de, .BeneficiaireID = a, .VideoID = v, .Actions = actions})
        .value();
  }
  // Two layers are unwrapped: the first value() is the call's success, the second the record's
  // presence. An unknown id therefore throws, so pass only ids of records that exist.
  std::string statutPartage(const std::string& id) { return depot->PartageParID(ctx, id).value().value().Statut; }
  std::string statutLien(const std::string& id) { return depot->LienParID(ctx, id).value().value().Statut; }

  std::string ana{}, bea{}, cid{};
};

TEST_P(ContratSocial, UnSeulLienVivantParPaireDansLesDeuxSens) {
  auto l = depot->ProposerContact(ctx, ana, bea);
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_FALSE(l->ID.empty());
  EXPECT_EQ(l->ProposantID, ana);
  EXPECT_EQ(l->DestinataireID, bea);
  EXPECT_EQ(l->Statut, "propose");
  // Compared with a default-built link, which shows that the creation time was filled in without
  // depending on the clock.
  EXPECT_NE(l->CreeLe, LienContact{}.CreeLe);
  auto lu = depot->LienParID(ctx, l->ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->ProposantID, ana);
  EXPECT_EQ(lu->DestinataireID, bea);
  EXPECT_EQ(lu->CreeLe, l->CreeLe);
  // An unknown id is a successful read with no record, not an error: value() passes and the
  // optional inside is empty.
  EXPECT_FALSE(depot->LienParID(ctx, kNulle).value());

  // Pending, then established: a second proposal either way is refused.
  for (bool etabli : {false, true}) {
    // The first pass meets the link still "propose", the second accepts it before trying again.
    // With two directions in each pass, four proposals must be refused.
    if (etabli) { ASSERT_TRUE(depot->AccepterContact(ctx, l->ID).value()); }
    for (const auto& [de, a] : {std::pair{ana, bea}, std::pair{bea, ana}}) {
      auto refus = depot->ProposerContact(ctx, de, a);
      ASSERT_FALSE(refus);
      // The precise error is checked, so that a proposal failing for another reason does not count
      // as the expected refusal.
      EXPECT_TRUE(refus.error().est(social::ErrLienExiste)) << refus.error().Message();
    }
  }
  EXPECT_TRUE(depot->ProposerContact(ctx, ana, cid));  // another pair is free
  // A broken link blocks nothing: the pair may link again, under a new identifier.
  ASSERT_TRUE(depot->RompreContact(ctx, l->ID));
  auto nouveau = depot->ProposerContact(ctx, bea, ana);
  ASSERT_TRUE(nouveau) << nouveau.error().Message();
  EXPECT_NE(nouveau->ID, l->ID);
  EXPECT_FALSE(depot->ProposerContact(ctx, ana, ana));  // never a link with oneself
}

TEST_P(ContratSocial, AccepterNeChangeQuUnLienEnAttente) {
  const LienContact l = depot->ProposerContact(ctx, ana, bea).value();
  // A pending link is not yet a contact: only acceptance makes ContactEtabli true, and then
  // whichever account is named first.
  EXPECT_FALSE(depot->ContactEtabli(ctx, ana, bea).value());
  EXPECT_TRUE(depot->AccepterContact(ctx, l.ID).value());
  EXPECT_EQ(statutLien(l.ID), "etabli");
  EXPECT_TRUE(depot->ContactEtabli(ctx, ana, bea).value());
  EXPECT_TRUE(depot->ContactEtabli(ctx, bea, ana).value());
  EXPECT_FALSE(depot->ContactEtabli(ctx, ana, cid).value());
  // The answer is a successful call holding false, which lets a caller tell "nothing changed" from
  // a failed write.
  EXPECT_FALSE(depot->AccepterContact(ctx, l.ID).value());  // already established: nothing to do

  // A broken link stays broken: accepting it afterwards changes nothing.
  const LienContact rompu = depot->ProposerContact(ctx, cid, ana).value();
  ASSERT_TRUE(depot->RompreContact(ctx, rompu.ID));
  EXPECT_FALSE(depot->AccepterContact(ctx, rompu.ID).value());
  EXPECT_EQ(statutLien(rompu.ID), "rompu");
  EXPECT_FALSE(depot->ContactEtabli(ctx, ana, cid).value());
  EXPECT_FALSE(depot->AccepterContact(ctx, kNulle).value());
}

TEST_P(ContratSocial, RompreRevoqueLesPartagesActifsDeLaPaireDansLesDeuxSensEtRienDAutre) {
  const LienContact l = depot->ProposerContact(ctx, ana, bea).value();
  ASSERT_TRUE(depot->AccepterContact(ctx, l.ID).value());
  const std::string va = video(ana), vb = video(bea), vc = video(cid);
  // Two shares join the pair, one each way; the two others each involve one of its accounts and
  // cid. A revocation matching a single account, or the video va, which goes to both bea and cid,
  // would wrongly catch one of them.
  const Partage aVersB = partager(ana, bea, va), bVersA = partager(bea, ana, vb), aVersC = partager(ana, cid, va),
                cVersB = partager(cid, bea, vc);
  ASSERT_TRUE(depot->RompreContact(ctx, l.ID));
  EXPECT_EQ(statutLien(l.ID), "rompu");
  EXPECT_EQ(statutPartage(aVersB.ID), "revoque");
  EXPECT_EQ(statutPartage(bVersA.ID), "revoque");
  EXPECT_EQ(statutPartage(aVersC.ID), "actif");
  EXPECT_EQ(statutPartage(cVersB.ID), "actif");
  EXPECT_FALSE(depot->ContactEtabli(ctx, ana, bea).value());

  // Breaking the old link again, once the pair has a new one, revokes the pair's active shares and
  // leaves the new link as it is.
  const LienContact neuf = depot->ProposerContact(ctx, bea, ana).value();
  ASSERT_TRUE(depot->AccepterContact(ctx, neuf.ID).value());
  const Partage apres = partager(ana, bea, va);
  ASSERT_TRUE(depot->RompreContact(ctx, l.ID));
  EXPECT_EQ(statutPartage(apres.ID), "revoque");
  EXPECT_EQ(statutLien(neuf.ID), "etabli");
  // Breaking an unknown link succeeds without effect, where accepting one answers false.
  EXPECT_TRUE(depot->RompreContact(ctx, kNulle));
}

TEST_P(ContratSocial, LesLiensDUnCompteSontCeuxNonRompusDuPlusAncienAuPlusRecent) {
  const LienContact propose = depot->ProposerContact(ctx, ana, bea).value();
  const LienContact recu = depot->ProposerContact(ctx, cid, ana).value();
  const std::string dan = NouveauCompte("dan@exemple.fr", "Dan");
  const LienContact rompu = depot->ProposerContact(ctx, dan, ana).value();
  // The broken link must vanish from both sides: from ana's list, which keeps two of her three
  // links, and from dan's, which becomes empty.
  ASSERT_TRUE(depot->RompreContact(ctx, rompu.ID));
  ASSERT_TRUE(depot->AccepterContact(ctx, recu.ID).value());
  auto liens = depot->LiensDuCompte(ctx, ana).value();
  ASSERT_EQ(liens.size(), 2u);
  EXPECT_EQ(liens[0].ID, propose.ID);
  EXPECT_EQ(liens[1].ID, recu.ID);
  EXPECT_EQ(liens[1].Statut, "etabli");
  EXPECT_EQ(liens[1].ProposantID, cid);
  // The same link is listed for its recipient too, not only for the account that proposed it.
  EXPECT_EQ(depot->LiensDuCompte(ctx, bea).value().size(), 1u);
  EXPECT_TRUE(depot->LiensDuCompte(ctx, dan).value().empty());
}

TEST_P(ContratSocial, LesPartagesSeLisentParIdentifiantParBeneficiaireEtParProprietaire) {
  const std::string v = video(ana), w = video(bea);
  // p1 and p3 have the same owner, beneficiary and video: the repository accepts several shares of
  // one video to one account, each with its own id and actions.
  const Partage p1 = partager(ana, bea, v, "voir,copier"), p2 = partager(ana, cid, v), p3 = partager(ana, bea, v),
                recuParAna = partager(bea, ana, w);
  auto lu = depot->PartageParID(ctx, p1.ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->ProprietaireID, ana);
  EXPECT_EQ(lu->BeneficiaireID, bea);
  EXPECT_EQ(lu->VideoID, v);
  EXPECT_EQ(lu->Actions, "voir,copier");
  EXPECT_EQ(lu->Statut, "actif");
  EXPECT_EQ(lu->CreeLe, p1.CreeLe);
  EXPECT_FALSE(depot->PartageParID(ctx, kNulle).value());

  ASSERT_TRUE(depot->RevoquerPartage(ctx, p1.ID));
  EXPECT_EQ(statutPartage(p1.ID), "revoque");
  std::string premiere;
  // The revocation time is read as text in SQL to compare it exactly after the second call. On the
  // memory root only the status and the absence of an error are checked.
  if (SurPg()) { premiere = Sql("SELECT revoque_le::text FROM partage WHERE id = $1::uuid", p1.ID)[0].Texte(0); }
  ASSERT_TRUE(depot->RevoquerPartage(ctx, p1.ID));  // again: no error, the first time stays
  if (SurPg()) {
    EXPECT_EQ(Sql("SELECT revoque_le::text FROM partage WHERE id = $1::uuid", p1.ID)[0].Texte(0), premiere);
  }
  EXPECT_TRUE(depot->RevoquerPartage(ctx, kNulle));

  auto ids = [](const std::vector<Partage>& ps) {
    std::vector<std::string> lus;
    for (const Partage& x : ps) { lus.push_back(x.ID); }
    return lus;
  };
  EXPECT_EQ(ids(depot->PartagesRecus(ctx, bea).value()), std::vector<std::string>{p3.ID});  // active only
  EXPECT_EQ(ids(depot->PartagesRecus(ctx, ana).value()), std::vector<std::string>{recuParAna.ID});
  // The owner's list keeps the revoked p1, unlike the beneficiary's, and runs in creation order.
  EXPECT_EQ(ids(depot->PartagesEmisParLeCompte(ctx, ana).value()), (std::vector<std::string>{p1.ID, p2.ID, p3.ID}));
  EXPECT_TRUE(depot->PartagesEmisParLeCompte(ctx, cid).value().empty());
}

TEST_P(ContratSocial, LesSignalementsSeListentDuPlusRecentAuPlusAncienEtSurviventAuxComptes) {
  const std::string v = video(ana);
  const Partage p = partager(ana, bea, v);
  // The state passed in is ignored: this report asks for "clos" and is still created "ouvert". Its
  // empty comment is stored as NULL on PostgreSQL and must read back as an empty string.
  auto s1 = depot->CreerSignalement(
      ctx, {.PartageID = p.ID, .VideoID = v, .SignaleurID = bea, .Motif = "autre", .Commentaire = "", .Etat = "clos"});
  ASSERT_TRUE(s1) << s1.error().Message();
  EXPECT_FALSE(s1->ID.empty());
  EXPECT_EQ(s1->Etat, "ouvert");
  // cid reports a share made to bea, and the repository accepts it: it does not check that the
  // reporter is the beneficiary.
  auto s2 = depot->CreerSignalement(ctx, {.PartageID = p.ID, .VideoID = v, .SignaleurID = cid,
                                          .Motif = "droits-dauteur", .Commentaire = "extrait d'un film"});
  ASSERT_TRUE(s2);
  if (SurPg()) {
    EXPECT_TRUE(Sql("SELECT commentaire IS NULL FROM signalement WHERE id = $1::uuid", s1->ID)[0].Booleen(0));
    // The erasure of the reporter's account clears only the reporter; the video's deletion nothing.
    Sql("UPDATE signalement SET signaleur_id = NULL WHERE id = $1::uuid", s2->ID);
  }
  // Deleted before the list is read, so that the reports are shown to outlive the video and to
  // keep its id and the share's.
  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));

  auto lus = depot->Signalements(ctx).value();
  ASSERT_EQ(lus.size(), 2u);
  EXPECT_EQ(lus[0].ID, s2->ID);
  // The reporter was cleared by SQL on PostgreSQL only, where NULL reads as an empty string; the
  // memory root still holds cid.
  EXPECT_EQ(lus[0].SignaleurID, SurPg() ? "" : cid);
  EXPECT_EQ(lus[0].Commentaire, "extrait d'un film");
  EXPECT_EQ(lus[0].Motif, "droits-dauteur");
  EXPECT_EQ(lus[1].ID, s1->ID);
  EXPECT_EQ(lus[1].PartageID, p.ID);
  EXPECT_EQ(lus[1].VideoID, v);
  EXPECT_EQ(lus[1].SignaleurID, bea);
  EXPECT_EQ(lus[1].Commentaire, "");
  EXPECT_EQ(lus[1].Etat, "ouvert");
  EXPECT_EQ(lus[1].CreeLe, s1->CreeLe);
}

TEST_P(ContratSocial, LaModerationSeLitSurLesVideosEtUnSignalementNeBaisseJamaisUnEtatPose) {
  const std::string v = video(ana);
  // Reads the video again at each call, so the checks see the stored state and not a copy taken
  // earlier.
  auto moderation = [&] { return depot->VideoParID(ctx, v).value().value().Moderation; };
  EXPECT_EQ(moderation(), "neutre");
  ASSERT_TRUE(depot->MarquerVideoSignalee(ctx, v));
  EXPECT_EQ(moderation(), "signalee");
  // MajModerationVideo overwrites whatever is there, up or down. The sequence ends on "restreinte"
  // because the next step needs a state that a report's mark must leave alone.
  for (const std::string etat : {"restreinte", "signalee", "neutre", "restreinte"}) {
    ASSERT_TRUE(depot->MajModerationVideo(ctx, v, etat));
    EXPECT_EQ(moderation(), etat);
    // The list read must carry the same state as the read by id; ana has a single video, hence
    // index 0.
    EXPECT_EQ(depot->VideosDuCompte(ctx, ana).value().at(0).Moderation, etat);
  }
  // Over an administrator's state, a report's mark writes nothing.
  ASSERT_TRUE(depot->MarquerVideoSignalee(ctx, v));
  EXPECT_EQ(moderation(), "restreinte");
  // Back to "neutre", the mark takes effect again: what blocks it is the current state, not the
  // fact that an administrator once set one.
  ASSERT_TRUE(depot->MajModerationVideo(ctx, v, "neutre"));
  ASSERT_TRUE(depot->MarquerVideoSignalee(ctx, v));
  EXPECT_EQ(moderation(), "signalee");
  EXPECT_TRUE(depot->MajModerationVideo(ctx, kNulle, "restreinte"));
  EXPECT_TRUE(depot->MarquerVideoSignalee(ctx, kNulle));
}

// Each list read a page at a time gives the whole read's records in its order; one whose record goes
// between two pages skips it, and a record created meanwhile is not in it.
TEST_P(ContratSocial, LesListesEnPagesSontCellesDeLaLectureEntiere) {
  const std::string v = video(ana);
  int n = 0;
  // The counter is shared by all the cases, so that no two accounts ask for the same e-mail
  // address.
  const auto nouveau = [&] { return NouveauCompte("invite" + std::to_string(++n) + "@exemple.fr", "Ivo"); };
  // One list to test. Each case fills exactly one of liens, partages and signalements, according
  // to its record type, and the reading step picks the one that is set.
  struct Cas {
    std::string nom;
    std::function<std::string()> creer;  // a record's id; its other account, when erasing it removes the record
    std::function<std::vector<std::string>()> entiere;
    std::function<ListeEnPages<LienContact>()> liens{};
    std::function<ListeEnPages<Partage>()> partages{};
    std::function<ListeEnPages<social::Signalement>()> signalements{};
    bool retirable = true;                              // reports are never removed
    std::function<void(const std::string&)> retirer{};  // the record gone from the list; by default its account erased
    std::function<void()> avantDeLire{};                // records the whole read leaves out, or ties of its order
  };
  // Filled by the creer functions and read with at(), so a case removed by account erasure that
  // forgets to register its record throws instead of erasing nothing.
  std::map<std::string, std::string> compteDe;  // record id to the account whose erasure removes it
  // The shares `a` receives; before the read, one revoked and, on PostgreSQL, one creation time for
  // all, so that only their ids order them.
  const auto recusPar = [&](std::string nom, const std::string& a) {
    return Cas{.nom = std::move(nom),
               .creer =
                   [&, a] {
                     const std::string autre = nouveau();
                     const std::string id = partager(autre, a, video(autre)).ID;
                     compteDe[id] = autre;
                     return id;
                   },
               .entiere = [&, a] { return soutien::IDsDe(depot->PartagesRecus(ctx, a).value()); },
               .partages =
                   [&, a] {
                     return ListeDuDepot(*depot, a, &social::DepotSocial::DebutPartagesRecus,
                                         &social::DepotSocial::PartagesRecusParIDs, &social::Partage::ID,
                                         soutien::kPagesDeDeux);
                   },
               .avantDeLire =
                   [&, a] {
                     // A sixth share, revoked at once: both reads must leave it out, and the count
                     // of five checked below depends on it.
                     ASSERT_TRUE(depot->RevoquerPartage(ctx, partager(ana, a, video(ana)).ID));
                     if (SurPg()) {
                       Sql("UPDATE partage SET cree_le = '2026-01-01T00:00:00Z' WHERE beneficiaire_id = $1::uuid", a);
                     }
                   }};
  };
  // A beneficiary of its own keeps this case's count at five, apart from the shares cid receives.
  // Here the record leaves the list by revocation, its owner's account staying.
  Cas revoque = recusPar("partages reçus, l'un révoqué", nouveau());
  revoque.retirer = [&](const std::string& id) { ASSERT_TRUE(depot->RevoquerPartage(ctx, id)); };
  const std::vector<Cas> cas = {
      {.nom = "contacts",
       .creer =
           [&] {
             // A new account for each link, since a pair can have only one live link.
             const std::string autre = nouveau();
             const std::string id = depot->ProposerContact(ctx, ana, autre).value().ID;
             compteDe[id] = autre;
             return id;
           },
       .entiere = [&] { return soutien::IDsDe(depot->LiensDuCompte(ctx, ana).value()); },
       .liens =
           [&] {
             return ListeDuDepot(*depot, ana, &social::DepotSocial::DebutLiensDuCompte,
                                 &social::DepotSocial::LiensParIDs, &social::LienContact::ID, soutien::kPagesDeDeux);
           }},
      {.nom = "partages d'une vidéo",
       .creer =
           [&] {
             const std::string autre = nouveau();
             const std::string id = partager(ana, autre, v).ID;
             compteDe[id] = autre;
             return id;
           },
       .entiere = [&] { return soutien::IDsDe(depot->PartagesDeVideo(ctx, v).value()); },
       .partages =
           [&] {
             return ListeDuDepot(*depot, v, &social::DepotSocial::DebutPartagesDeVideo,
                                 &social::DepotSocial::PartagesParIDs, &social::Partage::ID, soutien::kPagesDeDeux);
           }},
      {.nom = "signalements",
       .creer =
           [&] {
             // Each report creates another share of v. This case must stay after the one listing
             // the shares of v, which would otherwise find these five as well as its own.
             return depot
                 ->CreerSignalement(ctx, {.PartageID = partager(ana, bea, v).ID,
                                          .VideoID = v,
                                          .SignaleurID = bea,
                                          .Motif = "autre",
                                          .Commentaire = "flou"})
                 .value()
                 .ID;
           },
       .entiere = [&] { return soutien::IDsDe(depot->Signalements(ctx).value()); },
       .signalements =
           [&] {
             // Built by hand because the list of reports belongs to no account or video, so its
             // reads take no owner id to pass along.
             return ListeEnPages<social::Signalement>(
                 [&](const Contexte& c, const BornePage& b) { return depot->DebutSignalements(c, b); },
                 [&](const Contexte& c, const std::vector<std::string>& ids, const BornePage& b) {
                   return depot->SignalementsParIDs(c, ids, b);
                 },
                 &social::Signalement::ID, soutien::kPagesDeDeux);
           },
       .retirable = false},
      recusPar("partages reçus, le propriétaire effacé", cid),
      revoque,
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<std::string> crees;
    for (int i = 0; i < 5; ++i) { crees.push_back(c.creer()); }
    if (c.avantDeLire) { c.avantDeLire(); }
    const std::vector<std::string> avant = c.entiere();
    // Also guards the avant[3] used below.
    ASSERT_EQ(avant.size(), 5u);
    // Builds a new paged list at each call, so the second read starts from the beginning and owes
    // nothing to the first. An unset std::function tests false, which is how the record type is
    // chosen.
    const auto lire = [&](const std::function<void()>& entre) {
      if (c.liens) { return soutien::IDsDesPages(c.liens(), ctx, entre); }
      if (c.partages) { return soutien::IDsDesPages(c.partages(), ctx, entre); }
      return soutien::IDsDesPages(c.signalements(), ctx, entre);
    };
    EXPECT_EQ(lire([] {}), avant);
    // The fourth record, in the third page, goes between the first two pages; a sixth comes.
    std::string cree;
    const auto entre = [&] {
      if (c.retirer) {
        c.retirer(avant[3]);
      } else if (c.retirable) {
        // A failed assertion leaves only this lambda, before the sixth record is created; cree
        // then stays empty and the check after the read fails too.
        ASSERT_TRUE(depot->SupprimerCompte(ctx, compteDe.at(avant[3])));
      }
      cree = c.creer();
    };
    // With records a, b, c, d, e, the read must give a, b, c, e when d can go, and all five for
    // the reports. The sixth is expected in neither.
    EXPECT_EQ(lire(entre), c.retirable ? soutien::Sans(avant, avant[3]) : avant);
    // Proves that the step between pages really ran. Without it the reports case, whose expected
    // list is unchanged, would pass even if nothing had happened during the read.
    EXPECT_NE(cree, "");
    // A new whole read does see the sixth record: five less one plus one makes five, or six where
    // nothing was removed.
    EXPECT_EQ(c.entiere().size(), c.retirable ? 5u : 6u);
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratSocial, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
