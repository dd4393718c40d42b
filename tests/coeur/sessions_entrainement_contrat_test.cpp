// Community training sessions on both roots: the creation's one write with its participations, one
// session per announcement even when openings are released together, the participations' status
// rules, confirmations released together, and what a deleted announcement, place or origin leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/coeur/candidatures.hpp"
#include "tests/coeur/coeur_contrat.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using Instant = std::chrono::system_clock::time_point;

const Instant t0 = coeur_contrat::kT0;
const std::string kUUID = "00000000-0000-4000-8000-000000000000";

class ContratSessions : public coeur_contrat::ContratAvecAnnonce {
 protected:
  void SetUp() override {
    ContratAvecAnnonce::SetUp();
    if (HasFatalFailure()) { return; }
    lieu = depot->CreerLieu(ctx, {.CreateurID = bea, .Type = "studio", .Nom = "Studio", .Quartier = "centre"})
               .value()
               .ID;
  }
  coeur::SessionEntrainement ouvrir(coeur::SessionEntrainement s, const std::vector<std::string>& invites) {
    auto cree = depot->CreerSessionEntrainement(ctx, s, invites);
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    return cree ? *cree : coeur::SessionEntrainement{};
  }
  coeur::SessionEntrainement lire(const std::string& id) {
    return depot->SessionEntrainementParID(ctx, id).value().value();
  }
  coeur::Participation de(const std::string& session, const std::string& compte) {
    return depot->ParticipationDe(ctx, session, compte).value().value();
  }
  std::vector<coeur::Participation> participations(const std::string& session) {
    return depot->ParticipationsDeLaSession(ctx, session).value();
  }

  std::string lieu{};
};

TEST_P(ContratSessions, LaCreationEcritLaSessionEtSesParticipationsEnUneFois) {
  const auto avant = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // The record's status is not taken; a repeated invitee and the organiser among them are ignored.
  auto s = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .LieuID = lieu, .Creneau = t0 + 999ns,
                   .DureeMin = 90, .Statut = "annulee"},
                  {bea, cleo, bea, ana});
  EXPECT_EQ(s.Statut, "en_composition");
  EXPECT_EQ(s.Creneau, t0);
  EXPECT_GE(s.CreeLe, avant);
  EXPECT_FALSE(s.AnnuleeLe);
  const auto lue = lire(s.ID);
  EXPECT_EQ(lue.AnnonceID, annonce);
  EXPECT_EQ(lue.OrganisateurID, ana);
  EXPECT_EQ(lue.LieuID, lieu);
  EXPECT_EQ(lue.Creneau, t0);
  EXPECT_EQ(lue.DureeMin, 90);
  EXPECT_EQ(lue.RejoueeDe, "");
  EXPECT_EQ(lue.CreeLe, s.CreeLe);

  const auto ps = participations(s.ID);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(ps, {}, &coeur::Participation::ID));
  for (const auto& p : ps) {
    EXPECT_EQ(p.SessionID, s.ID);
    EXPECT_EQ(p.Statut, p.CompteID == ana ? "confirmee" : "pressentie") << p.CompteID;
    EXPECT_EQ(p.ConfirmeeLe.has_value(), p.CompteID == ana);
  }
  EXPECT_EQ(de(s.ID, ana).ConfirmeeLe, s.CreeLe);
  EXPECT_FALSE(depot->ParticipationDe(ctx, s.ID, kUUID).value());

  // A replay: no announcement, no place, no duration, its origin.
  auto rejouee = ouvrir({.OrganisateurID = bea, .Creneau = t0 + 1h, .RejoueeDe = s.ID}, {});
  const auto r = lire(rejouee.ID);
  EXPECT_EQ(r.AnnonceID, "");
  EXPECT_EQ(r.LieuID, "");
  EXPECT_EQ(r.DureeMin, 0);
  EXPECT_EQ(r.RejoueeDe, s.ID);
  EXPECT_EQ(participations(rejouee.ID).size(), 1u);

  EXPECT_EQ(depot->SessionParAnnonce(ctx, annonce).value().value().ID, s.ID);
  EXPECT_FALSE(depot->SessionParAnnonce(ctx, publier(video)).value());
  EXPECT_FALSE(depot->SessionEntrainementParID(ctx, kUUID).value());
}

TEST_P(ContratSessions, UneAnnonceNeMeneQuAUneSessionMemeOuverteEnMemeTemps) {
  auto premiere = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .Creneau = t0}, {});
  ASSERT_TRUE(depot->MajStatutSession(ctx, premiere.ID, "annulee", t0));
  // Cancelled or not, a second one is refused and leaves nothing behind.
  auto seconde = depot->CreerSessionEntrainement(ctx, {.AnnonceID = annonce, .OrganisateurID = ana, .Creneau = t0},
                                                 {bea});
  ASSERT_FALSE(seconde);
  EXPECT_TRUE(seconde.error().est(coeur::ErrSessionExistante));
  EXPECT_TRUE(depot->SessionsEntrainementDuCompte(ctx, bea).value().empty());
  EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, ana).value().size(), 1u);

  constexpr int kFils = 8;
  for (int tour = 0; tour < 3; ++tour) {
    const std::string autre = publier(video);
    std::atomic<int> crees{0}, existantes{0}, autres{0};
    soutien::LancerEnsemble(kFils, [&](int, const Contexte&) {
      auto c = depot->CreerSessionEntrainement(ctx, {.AnnonceID = autre, .OrganisateurID = ana, .Creneau = t0},
                                               {bea, cleo});
      if (c) {
        ++crees;
      } else if (c.error().est(coeur::ErrSessionExistante)) {
        ++existantes;
      } else {
        ++autres;
      }
    });
    EXPECT_EQ(crees.load(), 1);
    EXPECT_EQ(existantes.load(), kFils - 1);
    EXPECT_EQ(autres.load(), 0);
    auto s = depot->SessionParAnnonce(ctx, autre).value();
    ASSERT_TRUE(s);
    EXPECT_EQ(participations(s->ID).size(), 3u);
    EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, bea).value().size(), static_cast<std::size_t>(tour + 1));
    ASSERT_TRUE(depot->AnnulerAnnonce(ctx, autre, t0));  // under the cap of active announcements
  }
  // Sessions without an announcement are not bound by it.
  soutien::LancerEnsemble(4, [&](int, const Contexte&) { ouvrir({.OrganisateurID = ana, .Creneau = t0}, {}); });
  EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, ana).value().size(), 1u + 3u + 4u);
}

TEST_P(ContratSessions, LesStatutsDesParticipationsEtDeLaSession) {
  auto s = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .Creneau = t0}, {bea});
  // Confirming stamps the time; withdrawing keeps it; a missing row is no error.
  ASSERT_TRUE(depot->MajParticipation(ctx, s.ID, bea, "confirmee", t0 + 1h + 7ns));
  EXPECT_EQ(de(s.ID, bea).Statut, "confirmee");
  EXPECT_EQ(de(s.ID, bea).ConfirmeeLe, t0 + 1h);
  ASSERT_TRUE(depot->MajParticipation(ctx, s.ID, bea, "desistee", t0 + 2h));
  EXPECT_EQ(de(s.ID, bea).Statut, "desistee");
  EXPECT_EQ(de(s.ID, bea).ConfirmeeLe, t0 + 1h);
  // Withdrawn is final for a confirmation, even one that read the participation before.
  ASSERT_TRUE(depot->MajParticipation(ctx, s.ID, bea, "confirmee", t0 + 3h));
  EXPECT_EQ(de(s.ID, bea).Statut, "desistee");
  EXPECT_EQ(de(s.ID, bea).ConfirmeeLe, t0 + 1h);
  EXPECT_TRUE(depot->MajParticipation(ctx, s.ID, cleo, "confirmee", t0));
  EXPECT_FALSE(depot->ParticipationDe(ctx, s.ID, cleo).value());
  // Withdrawn: no longer among the account's sessions, still among the session's participations.
  EXPECT_TRUE(depot->SessionsEntrainementDuCompte(ctx, bea).value().empty());
  EXPECT_EQ(participations(s.ID).size(), 2u);

  // Adding brings a withdrawn one back as invited, keeps any other, creates a missing one.
  const std::string retour = de(s.ID, bea).ID;
  auto p = depot->AjouterParticipation(ctx, s.ID, bea).value();
  EXPECT_EQ(p.ID, retour);
  EXPECT_EQ(p.Statut, "pressentie");
  EXPECT_EQ(p.ConfirmeeLe, t0 + 1h);
  EXPECT_EQ(depot->AjouterParticipation(ctx, s.ID, ana).value().Statut, "confirmee");
  auto nouvelle = depot->AjouterParticipation(ctx, s.ID, cleo).value();
  EXPECT_EQ(nouvelle.Statut, "pressentie");
  EXPECT_FALSE(nouvelle.ConfirmeeLe);
  EXPECT_EQ(de(s.ID, cleo).ID, nouvelle.ID);
  EXPECT_EQ(participations(s.ID).size(), 3u);

  // The session: confirming leaves the cancellation time alone; cancelling stamps it, again each
  // time; a cancellation is final; a missing row is no error.
  ASSERT_TRUE(depot->MajStatutSession(ctx, s.ID, "confirmee", t0 + 3h));
  EXPECT_EQ(lire(s.ID).Statut, "confirmee");
  EXPECT_FALSE(lire(s.ID).AnnuleeLe);
  ASSERT_TRUE(depot->MajStatutSession(ctx, s.ID, "annulee", t0 + 4h));
  ASSERT_TRUE(depot->MajStatutSession(ctx, s.ID, "annulee", t0 + 5h));
  EXPECT_EQ(lire(s.ID).AnnuleeLe, t0 + 5h);
  ASSERT_TRUE(depot->MajStatutSession(ctx, s.ID, "confirmee", t0 + 6h));
  EXPECT_EQ(lire(s.ID).Statut, "annulee");
  EXPECT_EQ(lire(s.ID).AnnuleeLe, t0 + 5h);
  EXPECT_TRUE(depot->MajStatutSession(ctx, kUUID, "annulee", t0));
}

TEST_P(ContratSessions, LesSessionsDuCompteDeLaPlusRecenteALaPlusAncienne) {
  auto premiere = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .Creneau = t0 + 48h}, {bea});
  std::this_thread::sleep_for(2ms);
  auto seconde = ouvrir({.OrganisateurID = cleo, .Creneau = t0}, {bea, ana});
  std::this_thread::sleep_for(2ms);
  ouvrir({.OrganisateurID = cleo, .Creneau = t0}, {});
  const auto ids = [&](const std::string& compte) {
    std::vector<std::string> v;
    const auto lues = depot->SessionsEntrainementDuCompte(ctx, compte).value();
    for (const auto& s : lues) { v.push_back(s.ID); }
    return v;
  };
  EXPECT_EQ(ids(bea), (std::vector<std::string>{seconde.ID, premiere.ID}));
  EXPECT_EQ(ids(ana), (std::vector<std::string>{seconde.ID, premiere.ID}));
  EXPECT_EQ(ids(cleo).size(), 2u);
}

// The list read a page at a time gives the whole read's sessions in its order, equal creation times
// included. Its set is the one of its start: a session Béa withdraws from meanwhile is still in it,
// one opened meanwhile is not, and (PostgreSQL, the only store that deletes sessions) one deleted
// meanwhile is skipped.
TEST_P(ContratSessions, LaListeEnPagesEstCelleDeLaLectureEntiere) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    if (i == 1) { instantDuMagasin = std::chrono::system_clock::now(); }  // the second and third tie
    if (i == 3) { instantDuMagasin.reset(); }
    ids.push_back(ouvrir({.OrganisateurID = i % 2 == 0 ? ana : cleo, .Creneau = t0}, {bea}).ID);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(
      depot->MajParticipation(ctx, ouvrir({.OrganisateurID = ana, .Creneau = t0}, {bea}).ID, bea, "desistee", t0));
  if (SurPg()) {
    Sql("UPDATE session_entrainement SET cree_le = (SELECT cree_le FROM session_entrainement WHERE id = $1::uuid) "
        "WHERE id = $2::uuid",
        ids[1], ids[2]);
  }
  const auto enPages = [&] {
    return ListeDuDepot(*depot, bea, &coeur::DepotSessionsEntrainement::DebutSessionsEntrainementDuCompte,
                        &coeur::DepotSessionsEntrainement::SessionsEntrainementParIDs, &coeur::SessionEntrainement::ID,
                        soutien::kPagesDeDeux);
  };
  const std::vector<coeur::SessionEntrainement> entiere = depot->SessionsEntrainementDuCompte(ctx, bea).value();
  const std::vector<std::string> avant = soutien::IDsDe(entiere);
  ASSERT_EQ(avant.size(), 5u);
  EXPECT_EQ(std::set<std::string>(avant.begin(), avant.end()), std::set<std::string>(ids.begin(), ids.end()));
  EXPECT_EQ(soutien::IDsDesPages(enPages(), ctx), avant);
  auto page = depot->SessionsEntrainementParIDs(ctx, {avant[4], avant[0]}, BornePage{});
  ASSERT_TRUE(page);
  EXPECT_EQ(soutien::IDsDe(*page), (std::vector<std::string>{avant[4], avant[0]}));
  EXPECT_EQ(page->at(1).OrganisateurID, entiere[0].OrganisateurID);
  EXPECT_EQ(page->at(1).CreeLe, entiere[0].CreeLe);
  const auto entre = [&] {
    ASSERT_TRUE(depot->MajParticipation(ctx, avant[2], bea, "desistee", t0));
    ouvrir({.OrganisateurID = ana, .Creneau = t0}, {bea});
    if (SurPg()) { Sql("DELETE FROM session_entrainement WHERE id = $1::uuid", avant[3]); }
  };
  EXPECT_EQ(soutien::IDsDesPages(enPages(), ctx, entre), SurPg() ? soutien::Sans(avant, avant[3]) : avant);
  EXPECT_EQ(depot->SessionsEntrainementDuCompte(ctx, bea).value().size(), SurPg() ? 4u : 5u);
}

TEST_P(ContratSessions, DesConfirmationsEtDesAjoutsLachesEnsembleRestentExacts) {
  constexpr int kInvites = 8;
  std::vector<std::string> invites;
  for (int i = 0; i < kInvites; ++i) {
    invites.push_back(NouveauCompte("invite" + std::to_string(i) + "@exemple.fr", "Inès"));
  }
  auto s = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .Creneau = t0}, invites);
  std::atomic<int> echecs{0};
  soutien::LancerEnsemble(kInvites, [&](int i, const Contexte&) {
    if (!depot->MajParticipation(ctx, s.ID, invites[i], "confirmee", t0 + 1h)) { ++echecs; }
  });
  EXPECT_EQ(echecs.load(), 0);
  auto ps = participations(s.ID);
  ASSERT_EQ(ps.size(), kInvites + 1u);
  EXPECT_EQ(std::ranges::count(ps, std::string("confirmee"), &coeur::Participation::Statut), kInvites + 1);
  // Adding one account from many threads at once gives one participation.
  soutien::LancerEnsemble(kInvites, [&](int, const Contexte&) {
    if (!depot->AjouterParticipation(ctx, s.ID, cleo)) { ++echecs; }
  });
  EXPECT_EQ(echecs.load(), 0);
  ps = participations(s.ID);
  EXPECT_EQ(ps.size(), kInvites + 2u);
  EXPECT_EQ(std::ranges::count(ps, cleo, &coeur::Participation::CompteID), 1);
}

TEST_P(ContratSessions, UneSessionSurvitASonAnnonceASonLieuEtASonOrigine) {
  auto s = ouvrir({.AnnonceID = annonce, .OrganisateurID = ana, .LieuID = lieu, .Creneau = t0}, {bea});
  auto rejouee = ouvrir({.OrganisateurID = bea, .Creneau = t0 + 1h, .RejoueeDe = s.ID}, {ana});
  ASSERT_TRUE(depot->SupprimerVideo(ctx, video));
  EXPECT_FALSE(depot->AnnonceParID(ctx, annonce).value());
  auto lue = lire(s.ID);
  EXPECT_EQ(lue.AnnonceID, "");
  EXPECT_EQ(lue.LieuID, lieu);
  EXPECT_EQ(participations(s.ID).size(), 2u);
  EXPECT_FALSE(depot->SessionParAnnonce(ctx, annonce).value());
  if (!SurPg()) { return; }  // the memory store deletes neither places nor sessions
  Sql("DELETE FROM lieu WHERE id = $1::uuid", lieu);
  EXPECT_EQ(lire(s.ID).LieuID, "");
  Sql("DELETE FROM session_entrainement WHERE id = $1::uuid", s.ID);
  EXPECT_EQ(lire(rejouee.ID).RejoueeDe, "");
  EXPECT_EQ(participations(rejouee.ID).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratSessions, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
