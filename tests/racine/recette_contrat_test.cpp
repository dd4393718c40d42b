// The personas' synthesis on both roots: one set however many starts, exactly what each persona
// holds, and an existing account left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "internal/identite/comptes.hpp"
#include "racine/recette.hpp"
#include "racine/serveur.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::RacineDepot;
using soutien::Sorte;

class SyntheseRecette : public RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    s.depot = depot;
  }
  // Every account and every video of the store, by e-mail.
  std::map<std::string, std::pair<Compte, std::vector<video::Video>>> Contenu() {
    std::map<std::string, std::pair<Compte, std::vector<video::Video>>> contenu;
    const std::vector<Compte> comptes = depot->TousLesComptes(ctx).value();
    for (const Compte& c : comptes) {
      contenu[c.EmailPrincipal] = {c, depot->VideosDuCompte(ctx, c.ID).value()};
    }
    return contenu;
  }
  Serveur s{};
};

TEST_P(SyntheseRecette, DeuxDemarragesUnSeulJeu) {
  synthetiserPersonas(s, ctx);
  const auto premier = Contenu();
  ASSERT_EQ(premier.size(), 8u);
  for (const Persona& p : personasRecette()) {
    ASSERT_TRUE(premier.contains(p.Email)) << p.Cle;
    const auto& [c, videos] = premier.at(p.Email);
    EXPECT_EQ(c.Prenom, p.Prenom);
    EXPECT_EQ(c.InitialePublique, p.Prenom);
    EXPECT_TRUE(c.EmailVerifie && c.TelephoneVerifie && c.Attestation18) << p.Cle;
    EXPECT_TRUE(MembreVerifie(c)) << p.Cle;
    EXPECT_TRUE(identite::AJour(c)) << p.Cle;
    EXPECT_TRUE(c.ConditionsAccepteesLe) << p.Cle;
    EXPECT_EQ(c.Statut, "verifie");
    EXPECT_TRUE(c.SecretLocal.empty()) << p.Cle;  // no password: only the acceptance session opens it
    ASSERT_EQ(static_cast<int>(videos.size()), p.Donnees.VideosSynchronisees) << p.Cle;
    for (const video::Video& v : videos) {
      EXPECT_TRUE(estVideoDeRecette(p.Cle, v)) << v.ReferenceExterne;
      EXPECT_FALSE(v.Objet) << p.Cle;
    }
    auto profil = depot->ProfilDuCompte(ctx, c.ID).value();
    ASSERT_TRUE(profil) << p.Cle;
    EXPECT_EQ(profil->Presentation, p.Donnees.Presentation);
    EXPECT_TRUE(profil->Genre.empty() && profil->TailleCm == 0 && profil->Danses.empty()) << p.Cle;
  }

  // The second start: nothing new, nothing changed, nothing logged as failed.
  CaptureJournal journal;
  synthetiserPersonas(s, ctx);
  const auto second = Contenu();
  ASSERT_EQ(second.size(), premier.size());
  for (const auto& [email, contenu] : premier) {
    EXPECT_EQ(second.at(email).first.ID, contenu.first.ID) << email;
    ASSERT_EQ(second.at(email).second.size(), contenu.second.size()) << email;
    for (std::size_t i = 0; i < contenu.second.size(); ++i) {
      EXPECT_EQ(second.at(email).second[i].ID, contenu.second[i].ID) << email;
    }
  }
  EXPECT_TRUE(journal.Lignes().empty());
}

TEST_P(SyntheseRecette, UnComptePresentNEstNiRecreeNiCorrige) {
  const Persona& karim = *personaParCle("karim");
  const std::string id = NouveauCompte(karim.Email, "Karim à la main");
  synthetiserPersonas(s, ctx);
  const Compte c = depot->CompteParEmail(ctx, karim.Email).value().value();
  EXPECT_EQ(c.ID, id);
  EXPECT_EQ(c.Prenom, "Karim à la main");
  EXPECT_FALSE(c.TelephoneVerifie);
  EXPECT_TRUE(depot->VideosDuCompte(ctx, id).value().empty());
  EXPECT_FALSE(depot->ProfilDuCompte(ctx, id).value());
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Racines, SyntheseRecette, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
