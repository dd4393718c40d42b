// The personas' synthesis on both roots: one set however many starts, exactly what each persona
// holds, and an existing account left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "internal/canal/espaces.hpp"
#include "internal/coeur/annonces.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/identite/comptes.hpp"
#include "racine/transverse/recette.hpp"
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
    s.poserDepot(*depot);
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
  synthetiserPersonas(*s.depot, ctx);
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
  EXPECT_EQ(invites, (std::vector<std::string>{"Invité·e de démo|||emise",
                                               "Élodie|Martin|elodie.invitee" + domaine + "|emise"}));
  EXPECT_TRUE(cercles.at("claire")[0].invitations.empty());

  // Karim's waiting announcement in Marco's feed, in the acceptance zone.
  const auto avant = std::chrono::system_clock::now();
  const std::vector<coeur::Zone> zones = depot->Zones(ctx).value();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].Nom, "Croix-Rousse");
  EXPECT_TRUE(zones[0].CreePar.empty());
  ASSERT_TRUE(zones[0].Centroide);
  EXPECT_NEAR(zones[0].Centroide->Latitude, 45.7749, 1e-9);
  EXPECT_NEAR(zones[0].Centroide->Longitude, 4.832, 1e-9);
  const std::string espaceMarco = cercles.at("marco")[0].espace.ID;
  const std::vector<coeur::Annonce> fil = depot->AnnoncesDeLEspace(ctx, espaceMarco, avant).value();
  ASSERT_EQ(fil.size(), 1u);
  const coeur::Annonce& a = fil[0];
  const auto& karim = premier.at(personaParCle("karim")->Email);
  EXPECT_EQ(a.OrganisateurID, karim.first.ID);
  EXPECT_EQ(a.VideoID, karim.second.front().ID);
  EXPECT_EQ(a.DeclarationContexte, "le sombrero du cours de mardi, filmé avec l'accord de Marco");
  EXPECT_TRUE(a.TiersInformes);
  EXPECT_EQ(a.Danse + "|" + a.NiveauVise + "|" + a.Ambiance, "bachata|intermediaire|on_bosse_serieusement");
  EXPECT_EQ(std::vector<int>({a.PlacesLeader, a.PlacesFollower, a.PlacesIndifferent}), std::vector<int>({0, 0, 1}));
  EXPECT_EQ(a.ZoneID, zones[0].ID);
  EXPECT_EQ(a.ZoneQuartier, "Croix-Rousse");
  EXPECT_EQ(a.Statut, "active");
  const std::vector<coeur::CreneauAnnonce> creneaux = depot->CreneauxDeLAnnonce(ctx, a.ID).value();
  ASSERT_EQ(creneaux.size(), 1u);
  EXPECT_EQ(creneaux[0].DureeMin, 90);
  EXPECT_GE(creneaux[0].Debut, a.PublieeLe + std::chrono::hours(72) - std::chrono::seconds(5));
  EXPECT_LE(creneaux[0].Debut, a.PublieeLe + std::chrono::hours(72) + std::chrono::seconds(5));
  EXPECT_TRUE(depot->AnnoncesVisibles(ctx, avant, std::nullopt).value().empty());  // the circle's, not the board's

  // The second start: nothing new, nothing changed, nothing logged as failed.
  CaptureJournal journal;
  synthetiserPersonas(*s.depot, ctx);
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
  EXPECT_EQ(depot->Zones(ctx).value().size(), 1u);
  const auto filEncore = depot->AnnoncesDeLEspace(ctx, espaceMarco, std::chrono::system_clock::now()).value();
  ASSERT_EQ(filEncore.size(), 1u);
  EXPECT_EQ(filEncore[0].ID, a.ID);
  EXPECT_EQ(depot->AnnoncesDuCompte(ctx, karim.first.ID).value().size(), 1u);
}

TEST_P(SyntheseRecette, LaZoneDejaAuReferentielSertSansDoublon) {
  const coeur::Zone existante = depot->CreerZone(ctx, coeur::Zone{.Nom = "croix-ROUSSE"}).value();
  synthetiserPersonas(*s.depot, ctx);
  const std::vector<coeur::Zone> zones = depot->Zones(ctx).value();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].ID, existante.ID);
  const std::string espace = depot->EspaceParCode(ctx, codeEspaceDePersona("marco")).value()->ID;
  const auto fil = depot->AnnoncesDeLEspace(ctx, espace, std::chrono::system_clock::now()).value();
  ASSERT_EQ(fil.size(), 1u);
  EXPECT_EQ(fil[0].ZoneID, existante.ID);
  EXPECT_EQ(fil[0].ZoneQuartier, "croix-ROUSSE");
}

TEST_P(SyntheseRecette, LeCercleNeRameneNiUnDepartNiUnExcluEtNeRefaitPasLesInvitations) {
  synthetiserPersonas(*s.depot, ctx);
  const canal::Espace espace = depot->EspaceParCode(ctx, codeEspaceDePersona("marco")).value().value();
  const std::string lea = depot->CompteParEmail(ctx, personaParCle("lea")->Email).value()->ID;
  const std::string karim = depot->CompteParEmail(ctx, personaParCle("karim")->Email).value()->ID;
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, espace.ID, lea, "parti").value());
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, espace.ID, karim, "exclu").value());
  const auto invitations = depot->InvitationsDeLEspace(ctx, espace.ID).value();
  ASSERT_TRUE(depot->RevoquerInvitation(ctx, invitations[0].ID).value());

  semerLePremierCercle(*s.depot, ctx);
  EXPECT_EQ(depot->AdhesionDe(ctx, espace.ID, lea).value()->Statut, "parti");
  EXPECT_EQ(depot->AdhesionDe(ctx, espace.ID, karim).value()->Statut, "exclu");
  EXPECT_EQ(depot->InvitationsDeLEspace(ctx, espace.ID).value().size(), 2u);
}

TEST_P(SyntheseRecette, SansLEspaceDeMarcoLeCercleNeSemeRien) {
  semerLePremierCercle(*s.depot, ctx);  // no persona yet
  const Persona& lea = *personaParCle("lea");
  ASSERT_TRUE(synthetiserPersona(*s.depot, ctx, lea));
  semerLePremierCercle(*s.depot, ctx);
  const std::string id = depot->CompteParEmail(ctx, lea.Email).value()->ID;
  EXPECT_TRUE(depot->EspacesDuCompte(ctx, id).value().empty());
}

TEST_P(SyntheseRecette, UnComptePresentNEstNiRecreeNiCorrige) {
  const Persona& karim = *personaParCle("karim");
  const std::string id = NouveauCompte(karim.Email, "Karim à la main");
  synthetiserPersonas(*s.depot, ctx);
  const Compte c = depot->CompteParEmail(ctx, karim.Email).value().value();
  EXPECT_EQ(c.ID, id);
  EXPECT_EQ(c.Prenom, "Karim à la main");
  EXPECT_FALSE(c.TelephoneVerifie);
  EXPECT_TRUE(depot->VideosDuCompte(ctx, id).value().empty());
  EXPECT_FALSE(depot->ProfilDuCompte(ctx, id).value());
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 8u);
}

// An account a sign-up made at a persona's address (it holds a password) is someone's who could sign
// in as it: the run neither adopts nor fills it, and the first circle leaves it out.
TEST_P(SyntheseRecette, UnCompteQueLaRecetteNAPasCreeNEstJamaisAdopte) {
  const Persona& karim = *personaParCle("karim");
  Compte intrus;
  intrus.Prenom = intrus.InitialePublique = "Intrus";
  intrus.EmailPrincipal = karim.Email;
  intrus.SecretLocal = "$argon2id$v=19$m=19456,t=2,p=1$c2Vs$aGFjaGU";
  intrus.Statut = "cree";
  const std::string id = depot->CreerCompte(ctx, intrus).value().ID;
  auto refus = synthetiserPersona(*s.depot, ctx, karim);
  ASSERT_FALSE(refus);
  const std::string attendu = "l'adresse " + karim.Email +
                              " est tenue par un compte que la recette n'a pas créé : il n'est pas adopté";
  EXPECT_EQ(refus.error().Message(), attendu);

  CaptureJournal journal;
  synthetiserPersonas(*s.depot, ctx);
  const auto lignes = journal.Lignes();
  EXPECT_NE(std::find(lignes.begin(), lignes.end(), "recette: persona karim non synthétisé: " + attendu), lignes.end());
  EXPECT_FALSE(lireCompteDePersona(*s.depot, ctx, karim));
  const Compte c = depot->CompteParEmail(ctx, karim.Email).value().value();
  EXPECT_EQ(c.ID, id);
  EXPECT_EQ(c.Prenom, "Intrus");
  EXPECT_FALSE(c.EmailVerifie || c.TelephoneVerifie);
  EXPECT_TRUE(depot->VideosDuCompte(ctx, id).value().empty());
  EXPECT_FALSE(depot->ProfilDuCompte(ctx, id).value());
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 8u);  // the seven others, and this one
  const auto espace = depot->EspaceParCode(ctx, codeEspaceDePersona("marco")).value();
  ASSERT_TRUE(espace);
  EXPECT_FALSE(depot->AdhesionDe(ctx, espace->ID, id).value());
  EXPECT_TRUE(
      depot->AdhesionDe(ctx, espace->ID, lireCompteDePersona(*s.depot, ctx, *personaParCle("lea"))->ID).value());
  // The circle's announcement is Karim's: with no persona Karim, none is made in the intruder's name.
  EXPECT_TRUE(depot->AnnoncesDuCompte(ctx, id).value().empty());
  EXPECT_TRUE(depot->AnnoncesDeLEspace(ctx, espace->ID, std::chrono::system_clock::now()).value().empty());
}

INSTANTIATE_TEST_SUITE_P(Racines, SyntheseRecette, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
