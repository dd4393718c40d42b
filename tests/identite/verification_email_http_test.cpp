// E-mail verification end to end, on both roots: the request route sends a real message through a
// real SMTP relay on 127.0.0.1, the link it carries verifies the address once, and every other way
// a link can end comes back as a redirect with its outcome. The clock and the environment are the
// test's, so the expiry boundary and the re-read origins are exact.
#include "racine/cablage/verification_email.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/identite/sessions.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/socle/secrets.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/transverse/postier.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/cablage/porte_locale.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pair_node.hpp"
#include "tests/support/relais_smtp.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;
using soutien::Navigateur;
using soutien::ReponseHTTP;

constexpr const char* kApp = "https://app.velkor.test";
constexpr const char* kApi = "https://api.velkor.test";

struct Recu {
  std::vector<std::string> destinataires{};
  std::string donnees{};
};

class VerificationEmailHTTP : public soutien::RacineHTTP {
 protected:
  static void SetUpTestSuite() { suite_ = new RelaisSMTPDeSuite("velkor-verification-"); }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  static fs::path Journal() { return suite_->Journal(); }

  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    ASSERT_NE(suite_->Pair, nullptr) << suite_->Erreur;
    ConfigCourrier cfg;
    cfg.Hote = "localhost";
    cfg.Port = std::to_string(suite_->Pair->Port());
    cfg.Utilisateur = "relais";
    cfg.MotDePasse = "mdp-du-relais";
    cfg.Expediteur = "Velkor <no-reply@velkor.test>";
    armerLeCourrier(s, {.courrier = newCourrierSMTP(cfg), .courrierActif = true});
    (*variables)["VELKOR_API_ORIGINE_PUBLIQUE"] = std::string(kApi) + "/";
    (*variables)["VELKOR_API_APP_ORIGIN"] = std::string(kApp) + "//";
    *present = AuMicroseconde(std::chrono::system_clock::now());
    dejaRecus_ = Recus().size();
  }

  // The local gate and the two routes, over the test's environment and clock.
  void demarrer() {
    Demarrer([this](Serveur& serveur, plateforme::Routeur& m) {
      enregistrerRoutesAuth(m, serveur);
      enregistrerRoutesVerificationEmail(
          m, serveur,
          [v = variables](std::string_view nom) {
            auto it = v->find(std::string(nom));
            return it == v->end() ? std::string() : it->second;
          },
          [p = present] { return *p; });
    });
  }

  // The messages the relay received since the test began, once those asked for have arrived (mail
  // leaves in the background, after the answer): at most a few seconds are waited for them.
  std::vector<Recu> Recus() const {
    auto echeance = std::chrono::steady_clock::now() + 10s;
    std::vector<Recu> recus = lus();
    while (recus.size() < attendus_ && std::chrono::steady_clock::now() < echeance) {
      std::this_thread::sleep_for(20ms);
      recus = lus();
    }
    return recus;
  }
  std::vector<Recu> lus() const {
    std::vector<Recu> recus;
    std::ifstream f(Journal());
    for (std::string ligne; std::getline(f, ligne);) {
      const json::object o = json::parse(ligne).as_object();
      Recu r;
      for (const auto& d : o.at("destinataires").as_array()) { r.destinataires.emplace_back(d.as_string()); }
      r.donnees = o.at("donnees").as_string();
      recus.push_back(std::move(r));
    }
    recus.erase(recus.begin(), recus.begin() + static_cast<std::ptrdiff_t>(std::min(dejaRecus_, recus.size())));
    return recus;
  }
  // The link of the last message received.
  std::string dernierLien() const {
    auto recus = Recus();
    if (recus.empty()) {
      ADD_FAILURE() << "aucun message reçu";
      return {};
    }
    const std::string& d = recus.back().donnees;
    const std::string avant = "ouvre ce lien :\r\n\r\n";
    const auto debut = d.find(avant);
    if (debut == std::string::npos) {
      ADD_FAILURE() << d;
      return {};
    }
    const auto de = debut + avant.size();
    return d.substr(de, d.find("\r\n", de) - de);
  }
  std::string jetonDe(const std::string& lien) const { return lien.substr(lien.find("jeton=") + 6); }

  ReponseHTTP demander(Navigateur& n) {
    ReponseHTTP r = n.Envoyer("POST", "/v0/auth/moi/verification-email");
    if (r.Statut == 202 && r.Corps.find("envoye") != std::string::npos) { ++attendus_; }
    return r;
  }
  // Follows a link as the browser would, whatever origin it names; answers the redirect's target.
  std::string suivre(const std::string& lien) {
    const auto chemin = lien.find("/v0/");
    ReponseHTTP r = NouveauNavigateur().Envoyer("GET", lien.substr(chemin));
    EXPECT_EQ(r.Statut, 302) << lien << " " << r.Corps;
    EXPECT_EQ(r.Corps, "");
    return r.EnTete("Location");
  }
  static std::string retour(std::string_view issue) {
    return std::string(kApp) + "/compte?verification=" + std::string(issue);
  }

  std::shared_ptr<std::map<std::string, std::string>> variables =
      std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<Instant> present = std::make_shared<Instant>();

 private:
  static inline RelaisSMTPDeSuite* suite_ = nullptr;
  std::size_t dejaRecus_ = 0;
  std::size_t attendus_ = 0;  // messages the answers said were sent
};

TEST_P(VerificationEmailHTTP, LeMessageArriveEtSonLienVerifieLAdresseUneSeuleFois) {
  demarrer();
  const Compte ana = Creer("ana@exemple.fr", "Ana");
  Navigateur n = ConnecterDirectement(ana.ID);
  ReponseHTTP r = demander(n);
  EXPECT_EQ(r.Statut, 202);
  EXPECT_EQ(r.Corps, R"({"etat":"envoye"})"
                     "\n");

  auto recus = Recus();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].destinataires, std::vector<std::string>{"ana@exemple.fr"});
  const std::string lien = dernierLien();
  const std::string jeton = jetonDe(lien);
  EXPECT_EQ(lien, std::string(kApi) + "/v0/auth/verification-email?jeton=" + jeton);
  EXPECT_EQ(jeton.size(), 32u);
  // The subject is not ASCII: it travels as an encoded word.
  EXPECT_NE(recus[0].donnees.find("\r\nSubject: =?UTF-8?"), std::string::npos) << recus[0].donnees;
  EXPECT_NE(recus[0].donnees.find("\r\nTo: ana@exemple.fr\r\n"), std::string::npos);
  EXPECT_TRUE(recus[0].donnees.ends_with(
      "\r\n\r\nBonjour Ana,\r\n\r\n"
      "Pour confirmer que cette adresse est bien la tienne, ouvre ce lien :\r\n\r\n" +
      lien +
      "\r\n\r\n"
      "Il ne sert qu'une fois, et il expire dans 24 heures.\r\n\r\n"
      "Si tu n'as rien demandé, ignore ce message : rien ne changera sur ton compte.\r\n\r\n"
      "— Velkor\r\n"))
      << recus[0].donnees;

  // Only the token's digest is stored.
  auto stockee = depot->VerificationEmailParJeton(ctx, identite::HashJeton(jeton)).value();
  ASSERT_TRUE(stockee);
  EXPECT_NE(stockee->Jeton, jeton);
  EXPECT_EQ(stockee->Email, "ana@exemple.fr");
  EXPECT_EQ(stockee->ExpireLe, *present + 24h);

  EXPECT_EQ(suivre(lien), retour("verifie"));
  EXPECT_TRUE(depot->CompteParID(ctx, ana.ID).value()->EmailVerifie);
  EXPECT_EQ(suivre(lien), retour("lien_expire"));

  // Already verified: nothing is stored or sent.
  ReponseHTTP deja = demander(n);
  EXPECT_EQ(deja.Statut, 202);
  EXPECT_EQ(deja.Corps, R"({"etat":"deja_verifie"})"
                        "\n");
  EXPECT_EQ(Recus().size(), 1u);
}

TEST_P(VerificationEmailHTTP, RedemanderRendLePremierLienCaduc) {
  demarrer();
  Navigateur n = ConnecterDirectement(Creer("ana@exemple.fr").ID);
  ASSERT_EQ(demander(n).Statut, 202);
  const std::string premier = dernierLien();
  ASSERT_EQ(demander(n).Statut, 202);
  const std::string second = dernierLien();
  EXPECT_NE(premier, second);
  EXPECT_EQ(suivre(premier), retour("lien_expire"));
  EXPECT_EQ(suivre(second), retour("verifie"));
}

TEST_P(VerificationEmailHTTP, UnLienVautJusquASonInstantDExpirationInclus) {
  demarrer();
  const Instant t0 = *present;
  Navigateur ana = ConnecterDirectement(Creer("ana@exemple.fr").ID);
  Navigateur bea = ConnecterDirectement(Creer("bea@exemple.fr", "Béa").ID);
  ASSERT_EQ(demander(ana).Statut, 202);
  const std::string lienAna = dernierLien();
  ASSERT_EQ(demander(bea).Statut, 202);
  const std::string lienBea = dernierLien();

  *present = t0 + 24h;
  EXPECT_EQ(suivre(lienAna), retour("verifie"));
  // One microsecond later, the finest step PostgreSQL keeps, it is over.
  *present = t0 + 24h + 1us;
  EXPECT_EQ(suivre(lienBea), retour("lien_expire"));
  EXPECT_FALSE(depot->CompteParEmail(ctx, "bea@exemple.fr").value()->EmailVerifie);
}

TEST_P(VerificationEmailHTTP, ChaqueLienManqueRevientAvecSonIssue) {
  demarrer();
  const Compte ana = Creer("ana@exemple.fr");
  Navigateur n = ConnecterDirectement(ana.ID);
  ASSERT_EQ(demander(n).Statut, 202);
  const std::string jeton = jetonDe(dernierLien());

  EXPECT_EQ(suivre("/v0/auth/verification-email"), retour("lien_invalide"));
  EXPECT_EQ(suivre("/v0/auth/verification-email?jeton="), retour("lien_invalide"));
  EXPECT_EQ(suivre("/v0/auth/verification-email?jeton=%20%09"), retour("lien_invalide"));
  EXPECT_EQ(suivre("/v0/auth/verification-email?jeton=" + NouveauSecret()), retour("lien_expire"));
  // The stored digest itself is no token.
  EXPECT_EQ(suivre("/v0/auth/verification-email?jeton=" + identite::HashJeton(jeton)), retour("lien_expire"));
  // Surrounding white space is trimmed before use.
  EXPECT_EQ(suivre("/v0/auth/verification-email?jeton=%20" + jeton + "%20"), retour("verifie"));
}

TEST_P(VerificationEmailHTTP, UnLienNeVerifieQueLAdresseAQuiIlAEteEnvoye) {
  demarrer();
  const Compte ana = Creer("ana@exemple.fr");
  // Requests as they would stand had the account's address changed after they were sent.
  auto demandeVers = [&](const std::string& email) {
    const std::string jeton = NouveauSecret();
    identite::VerificationEmail v;
    v.CompteID = ana.ID;
    v.Jeton = identite::HashJeton(jeton);
    v.Email = email;
    v.ExpireLe = *present + 1h;
    EXPECT_TRUE(depot->CreerVerificationEmail(ctx, v));
    return "/v0/auth/verification-email?jeton=" + jeton;
  };
  const std::string ailleurs = demandeVers("ana.avant@exemple.fr");
  EXPECT_EQ(suivre(ailleurs), retour("adresse_changee"));
  EXPECT_FALSE(depot->CompteParID(ctx, ana.ID).value()->EmailVerifie);
  EXPECT_EQ(suivre(ailleurs), retour("lien_expire"));  // spent all the same

  // Letter case alone is no change of address.
  EXPECT_EQ(suivre(demandeVers("ANA@Exemple.FR")), retour("verifie"));
  EXPECT_TRUE(depot->CompteParID(ctx, ana.ID).value()->EmailVerifie);
}

TEST_P(VerificationEmailHTTP, LesOriginesSontReluesAChaqueLien) {
  demarrer();
  const Compte ana = Creer("ana@exemple.fr");
  Navigateur n = ConnecterDirectement(ana.ID);
  auto lien = [&] {
    EXPECT_EQ(demander(n).Statut, 202);
    return dernierLien();
  };
  EXPECT_TRUE(lien().starts_with(std::string(kApi) + "/v0/auth/verification-email?jeton="));
  variables->erase("VELKOR_API_ORIGINE_PUBLIQUE");
  EXPECT_TRUE(lien().starts_with(std::string(kApp) + "/v0/auth/verification-email?jeton="));
  variables->clear();
  const std::string nu = lien();
  EXPECT_TRUE(nu.starts_with("/v0/auth/verification-email?jeton=")) << nu;
  EXPECT_EQ(suivre(nu), "/compte?verification=verifie");
  (*variables)["VELKOR_API_APP_ORIGIN"] = "https://autre.velkor.test/";
  EXPECT_EQ(suivre(nu), "https://autre.velkor.test/compte?verification=lien_expire");
}

// Mail leaves from a queue of its own: an unreachable relay holds no request, and its failure is logged.
TEST_P(VerificationEmailHTTP, UnRelaisInjoignableNeRetientPasLaRequeteEtSonEchecSeJournalise) {
  ConfigCourrier cfg;
  cfg.Hote = "127.0.0.1";
  cfg.Port = "9";  // nothing listens there
  cfg.Expediteur = "no-reply@velkor.test";
  armerLeCourrier(s,
                  {.courrier = newCourrierSMTP(cfg, {.DelaiConnexion = 2s, .DelaiTotal = 3s}), .courrierActif = true});
  demarrer();
  Navigateur n = ConnecterDirectement(Creer("ana@exemple.fr").ID);
  std::vector<std::string> lignes;
  ReponseHTTP r;
  {
    CaptureJournal capture;
    r = n.Envoyer("POST", "/v0/auth/moi/verification-email");
    auto echeance = std::chrono::steady_clock::now() + 15s;
    while ((lignes = capture.Lignes()).empty() && std::chrono::steady_clock::now() < echeance) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(r.Statut, 202);
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_TRUE(lignes[0].starts_with("verification-email : envoi impossible : ")) << lignes[0];
  EXPECT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/moi/verification-email").Statut, 401);
}

// Three mails an hour: the fourth request is refused at once, and sends nothing.
// The front end on its own origin reads the refusal and when to ask again.
TEST_P(VerificationEmailHTTP, AuDelaDeTroisParHeureLaDemandeEstRefuseeEn429) {
  origineCORS = kApp;
  demarrer();
  Navigateur n = ConnecterDirectement(Creer("ana@exemple.fr").ID);
  for (int i = 0; i < 3; ++i) { ASSERT_EQ(demander(n).Statut, 202) << i; }
  ASSERT_EQ(Recus().size(), 3u);
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/moi/verification-email", {}, {{"Origin", kApp}});
  EXPECT_EQ(r.Statut, 429);
  EXPECT_EQ(r.EnTete("Retry-After"), "3600");
  EXPECT_EQ(r.EnTete("Access-Control-Allow-Origin"), kApp);
  EXPECT_EQ(r.EnTete("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(r.EnTete("Access-Control-Expose-Headers"), "Retry-After");
  EXPECT_EQ(r.Corps, R"({"error":"trop d'emails de vérification demandés — réessaie dans une heure"})"
                     "\n");
  // The last link sent is still the one that works.
  const std::string lien = dernierLien();
  *present += 1h;
  EXPECT_EQ(demander(n).Statut, 202);
  EXPECT_EQ(Recus().size(), 4u);
  EXPECT_EQ(suivre(lien), retour("lien_expire"));
}

TEST_P(VerificationEmailHTTP, SansRelaisLesDeuxRoutesNExistentPas) {
  armerLeCourrier(s, {.courrier = std::make_unique<courrierJournal>(), .courrierActif = false});
  Demarrer();  // the server's whole table
  Navigateur n = ConnecterDirectement(Creer("ana@exemple.fr").ID);
  EXPECT_EQ(n.Envoyer("POST", "/v0/auth/moi/verification-email").Statut, 404);
  EXPECT_EQ(n.Envoyer("GET", "/v0/auth/verification-email?jeton=abc").Statut, 404);
  EXPECT_EQ(n.Envoyer("GET", "/v0/auth/moi").Statut, 200);  // the rest of the table is there
}

TEST_P(VerificationEmailHTTP, AvecRelaisLaTableDuServeurLesContient) {
  Demarrer();
  EXPECT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/moi/verification-email").Statut, 401);
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/auth/verification-email").Statut, 302);
}

INSTANTIATE_TEST_SUITE_P(Racines, VerificationEmailHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
