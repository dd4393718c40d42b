// The personas' synthesis on both roots: one set however many starts, exactly what each persona
// holds, and an existing account left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "internal/canal/espaces.hpp"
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
  // Each persona's spaces, each with its active members' roles by e-mail, and the invitations.
  struct Cercle {
    canal::Espace espace{};
    std::map<std::string, std::string> membres{};
    std::vector<canal::InvitationEspace> invitations{};
  };
  std::map<std::string, std::vector<Cercle>> Cercles() {
    std::map<std::string, std::vector<Cercle>> cercles;
    for (const Persona& p : personasRecette()) {
      const Compte c = depot->CompteParEmail(ctx, p.Email).value().value();
      const std::vector<canal::Espace> espaces = depot->EspacesDuCompte(ctx, c.ID).value();
      for (const canal::Espace& e : espaces) {
        if (e.AnimateurID != c.ID) { continue; }
        Cercle k{e, {}, depot->InvitationsDeLEspace(ctx, e.ID).value()};
        const std::vector<canal::Adhesion> membres = depot->MembresDeLEspace(ctx, e.ID).value();
        for (const canal::Adhesion& a : membres) {
          k.membres[depot->CompteParID(ctx, a.CompteID).value()->EmailPrincipal] = a.Role;
        }
        cercles[p.Cle].push_back(std::move(k));
      }
    }
    return cercles;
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

  // The teachers' spaces, found by their fixed codes; the first circle around Marco.
  const auto cercles = Cercles();
  ASSERT_EQ(cercles.size(), 3u);
  for (const Persona& p : personasRecette()) {
    if (p.Donnees.Espace.empty()) {
      EXPECT_FALSE(cercles.contains(p.Cle)) << p.Cle;
      continue;
    }
    ASSERT_EQ(cercles.at(p.Cle).size(), 1u) << p.Cle;
    const canal::Espace& e = cercles.at(p.Cle)[0].espace;
    EXPECT_EQ(e.Nom, p.Donnees.Espace);
    EXPECT_EQ(e.Type, "cours");
    EXPECT_EQ(e.Saison, "2026-2027");
    EXPECT_EQ(e.Statut, "actif");
    EXPECT_TRUE(e.Danse.empty() && e.Niveau.empty());
    EXPECT_EQ(e.CodeInvitation, "RECETTE-" + p.Cle);
    EXPECT_EQ(depot->EspaceParCode(ctx, codeEspaceDePersona(p.Cle)).value()->ID, e.ID);
  }
  const std::string domaine = personaParCle("lea")->Email.substr(3);
  EXPECT_EQ(cercles.at("marco")[0].membres, (std::map<std::string, std::string>{{"marco" + domaine, "animateur"},
                                                                              {"lea" + domaine, "membre"},
                                                                              {"karim" + domaine, "membre"}}));
  EXPECT_EQ(cercles.at("ines")[0].membres.size(), 1u);
  const auto& invitations = cercles.at("marco")[0].invitations;
  ASSERT_EQ(invitations.size(), 2u);
  std::vector<std::string> invites;
  for (const auto& i : invitations) { invites.push_back(i.Prenom + "|" + i.Nom + "|" + i.Email + "|" + i.Etat); }
  std::sort(invites.begin(), invites.end());
  EXPECT_EQ(invites, (std::vector<std::string>{"Invité·e de démo|||emise", "Élodie|Martin|elodie.invitee" + domaine + "|emise"}));
  EXPECT_TRUE(cercles.at("claire")[0].invitations.empty());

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
  const auto encore = Cercles();
  for (const auto& [cle, liste] : cercles) {
    ASSERT_EQ(encore.at(cle).size(), 1u) << cle;
    EXPECT_EQ(encore.at(cle)[0].espace.ID, liste[0].espace.ID);
    EXPECT_EQ(encore.at(cle)[0].membres, liste[0].membres);
    EXPECT_EQ(encore.at(cle)[0].invitations.size(), liste[0].invitations.size());
  }
}

TEST_P(SyntheseRecette, LeCercleNeRameneNiUnDepartNiUnExcluEtNeRefaitPasLesInvitations) {
  synthetiserPersonas(s, ctx);
  const canal::Espace espace = depot->EspaceParCode(ctx, codeEspaceDePersona("marco")).value().value();
  const std::string lea = depot->CompteParEmail(ctx, personaParCle("lea")->Email).value()->ID;
  const std::string karim = depot->CompteParEmail(ctx, personaParCle("karim")->Email).value()->ID;
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, espace.ID, lea, "parti").value());
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, espace.ID, karim, "exclu").value());
  const auto invitations = depot->InvitationsDeLEspace(ctx, espace.ID).value();
  ASSERT_TRUE(depot->RevoquerInvitation(ctx, invitations[0].ID).value());

  semerLePremierCercle(s, ctx);
  EXPECT_EQ(depot->AdhesionDe(ctx, espace.ID, lea).value()->Statut, "parti");
  EXPECT_EQ(depot->AdhesionDe(ctx, espace.ID, karim).value()->Statut, "exclu");
  EXPECT_EQ(depot->InvitationsDeLEspace(ctx, espace.ID).value().size(), 2u);
}

TEST_P(SyntheseRecette, SansLEspaceDeMarcoLeCercleNeSemeRien) {
  semerLePremierCercle(s, ctx);  // no persona yet
  const Persona& lea = *personaParCle("lea");
  ASSERT_TRUE(synthetiserPersona(s, ctx, lea));
  semerLePremierCercle(s, ctx);
  const std::string id = depot->CompteParEmail(ctx, lea.Email).value()->ID;
  EXPECT_TRUE(depot->EspacesDuCompte(ctx, id).value().empty());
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
