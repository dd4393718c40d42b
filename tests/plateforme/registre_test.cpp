// The registry of connections alone: which one makes room for a newcomer near the bound, and what
// the stop's end of lead time closes, without a socket.
#include "plateforme/http/registre.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plateforme::ecoute::Evincable;
using plateforme::ecoute::Registre;

struct Connexion : Evincable {
  explicit Connexion(std::string n) : nom(std::move(n)) {}
  void Evincer() override { ++evincee; }
  std::string nom;
  int evincee = 0;
  Registre::Inscription inscription{};
};

class RegistreDeConnexions : public ::testing::Test {
 protected:
  ~RegistreDeConnexions() override {
    for (auto& c : connexions) { registre.Retirer(c->inscription); }
  }
  Connexion& Ouvrir(const std::string& nom) {
    connexions.push_back(std::make_shared<Connexion>(nom));
    registre.Inscrire(connexions.back()->inscription, connexions.back());
    return *connexions.back();
  }
  // The names pushed out so far, in the order asked.
  std::string Evincees() const {
    std::string s;
    for (const auto& c : connexions) {
      if (c->evincee > 0) { s += c->nom + (c->evincee > 1 ? "(2+) " : " "); }
    }
    return s;
  }

  Registre registre;
  std::vector<std::shared_ptr<Connexion>> connexions;
};

TEST_F(RegistreDeConnexions, LaPlaceVientDeLInactiveLaPlusAncienneOuDUnEnTeteEnRetardLePlusVieuxDAbord) {
  Connexion& lente = Ouvrir("lente");
  registre.AttendreEnTete(lente.inscription);
  std::this_thread::sleep_for(5ms);
  Connexion& inactive1 = Ouvrir("inactive1");
  ASSERT_TRUE(registre.DevenirInactive(inactive1.inscription));
  Connexion& recente = Ouvrir("recente");
  std::this_thread::sleep_for(5ms);
  Connexion& inactive2 = Ouvrir("inactive2");
  ASSERT_TRUE(registre.DevenirInactive(inactive2.inscription));
  Ouvrir("occupee");  // in neither list: never taken

  // A header still within its delay is not late: the idle ones go first, the oldest first.
  registre.AttendreEnTete(recente.inscription);
  ASSERT_TRUE(registre.FaireDeLaPlace(1h, 1h));
  EXPECT_EQ(Evincees(), "inactive1 ");
  // Past the delay, the slow header began its wait before the second idle one.
  ASSERT_TRUE(registre.FaireDeLaPlace(1ms, 1h));
  EXPECT_EQ(Evincees(), "lente inactive1 ");
  ASSERT_TRUE(registre.FaireDeLaPlace(1ms, 1h));
  EXPECT_EQ(Evincees(), "lente inactive1 inactive2 ");
  std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(registre.FaireDeLaPlace(1ms, 1h));
  EXPECT_EQ(Evincees(), "lente inactive1 recente inactive2 ");
  EXPECT_FALSE(registre.FaireDeLaPlace(0ms, 1h));

  // Those taken are told when they next look: what came meanwhile is not served.
  EXPECT_FALSE(registre.FinEnTete(lente.inscription));
  EXPECT_FALSE(registre.Reprendre(inactive1.inscription));
}

// Bodies and answers under way make room once still past the delay, the one still the longest first,
// before an idle one that began its wait after that; one that moved, or waits on its handler, is kept.
TEST_F(RegistreDeConnexions, UnTransfertImmobileFaitDeLaPlaceLePlusAncienDepuisSonDernierMouvement) {
  Connexion& corps = Ouvrir("corps");
  Connexion& reponse = Ouvrir("reponse");
  Connexion& diffusee = Ouvrir("diffusee");
  Connexion& inactive = Ouvrir("inactive");
  registre.Transferer(reponse.inscription);
  registre.Transferer(corps.inscription);
  registre.Transferer(diffusee.inscription);
  Registre::Suspendre(diffusee.inscription);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(registre.FaireDeLaPlace(1h, 1h));
  Registre::Bouger(reponse.inscription);
  ASSERT_TRUE(registre.FaireDeLaPlace(1h, 2ms));
  EXPECT_EQ(Evincees(), "corps ");
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(registre.DevenirInactive(inactive.inscription));
  ASSERT_TRUE(registre.FaireDeLaPlace(1h, 2ms));
  EXPECT_EQ(Evincees(), "corps reponse ");
  ASSERT_TRUE(registre.FaireDeLaPlace(1h, 2ms));
  EXPECT_EQ(Evincees(), "corps reponse inactive ");
  EXPECT_FALSE(registre.FaireDeLaPlace(0ms, 0ms));

  // The one taken learns it at its end; the one that ended first, and one never under way, do not.
  EXPECT_FALSE(registre.FinTransfert(corps.inscription));
  EXPECT_TRUE(registre.FinTransfert(diffusee.inscription));
  EXPECT_TRUE(registre.FinTransfert(Ouvrir("jamais").inscription));
}

TEST_F(RegistreDeConnexions, UneConnexionQuiReprendOuFinitSonEnTeteNeFaitPlusDePlace) {
  Connexion& a = Ouvrir("a");
  Connexion& b = Ouvrir("b");
  ASSERT_TRUE(registre.DevenirInactive(a.inscription));
  registre.AttendreEnTete(b.inscription);
  EXPECT_TRUE(registre.Reprendre(a.inscription));
  EXPECT_TRUE(registre.FinEnTete(b.inscription));
  EXPECT_FALSE(registre.FaireDeLaPlace(0ms, 1h));
  EXPECT_EQ(Evincees(), "");
}

// One going away meanwhile (its last holder gone, its end not yet through the lock) is skipped.
TEST_F(RegistreDeConnexions, UneConnexionQuiSEnVaNEstPasPrise) {
  auto partante = std::make_shared<Connexion>("partante");
  registre.Inscrire(partante->inscription, partante);
  ASSERT_TRUE(registre.DevenirInactive(partante->inscription));
  Connexion& restante = Ouvrir("restante");
  ASSERT_TRUE(registre.DevenirInactive(restante.inscription));
  Registre::Inscription place = partante->inscription;  // its places, as its end will hand them back
  partante.reset();
  ASSERT_TRUE(registre.FaireDeLaPlace(0ms, 1h));
  EXPECT_EQ(Evincees(), "restante ");
  registre.Retirer(place);
  EXPECT_EQ(registre.Ouvertes().size(), 1u);
}

TEST_F(RegistreDeConnexions, LaFinDuPreavisFermeLesInactivesEtPlusAucuneNAttend) {
  Connexion& inactive = Ouvrir("inactive");
  Connexion& lente = Ouvrir("lente");
  Connexion& tard = Ouvrir("tard");
  ASSERT_TRUE(registre.DevenirInactive(inactive.inscription));
  registre.AttendreEnTete(lente.inscription);
  EXPECT_EQ(registre.FinirInactives(), 1u);
  EXPECT_EQ(Evincees(), "inactive ");
  EXPECT_FALSE(registre.DevenirInactive(tard.inscription));
  EXPECT_EQ(registre.Ouvertes().size(), 3u);
}

}  // namespace
