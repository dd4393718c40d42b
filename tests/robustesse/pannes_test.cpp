// Outages of the services the server stands on. PostgreSQL cut while writes flow (the real binary,
// through a relay the test cuts and restores): every answer keeps the error shape, /readyz says
// 503, the process lives on, serves again by itself, and every write it acknowledged is stored.
// The object store and the mail relay refusing or never answering: the routes that need them
// answer as documented within their time-outs, and the rest of the server goes on serving.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <fmt/core.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/identifiants.hpp"
#include "plateforme/client/s3.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/transverse/postier.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/cablage/lecteur.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/choix_magasin.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/port_muet.hpp"
#include "tests/support/processus.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// {"error": "..."} and nothing else, the shape of every refusal.
bool FormeDErreur(const ReponseHTTP& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.Corps, ec);
  return !ec && v.is_object() && v.as_object().size() == 1 && v.as_object().contains("error") &&
         v.as_object().at("error").is_string();
}

using soutien::PortMuet;

// --- PostgreSQL -------------------------------------------------------------------------------

// The real binary over a fresh database reached through a relay the test cuts and restores, and
// the session of one account signed up through it.
struct ServeurSurRelais {
  std::unique_ptr<pgtest::BaseDeTest> base{};
  std::unique_ptr<soutien::Relais> relais{};
  unsigned short api = 0;
  std::unique_ptr<soutien::Processus> p{};
  soutien::EnTetesHTTP session{};

  // A failed case shows what the server itself said last: its exit or its errors explain the answers.
  ~ServeurSurRelais() {
    if (p == nullptr || !::testing::Test::HasFailure()) { return; }
    const auto lignes = p->ToutesLesLignes(std::chrono::milliseconds(500));
    const std::size_t debut = lignes.size() > 40 ? lignes.size() - 40 : 0;
    std::string fin;
    for (std::size_t i = debut; i < lignes.size(); ++i) { fin += lignes[i] + "\n"; }
    ADD_FAILURE() << "the server's last lines (exit " << p->Statut(std::chrono::milliseconds(0)) << "):\n" << fin;
  }

  ReponseHTTP Envoyer(std::string_view methode, std::string_view cible, const soutien::EnTetesHTTP& e = {},
                      std::string_view corps = {}) const {
    auto c = soutien::ConnecterAuServeur(api, 10s);
    auto r = c.Envoyer(methode, cible, e, corps);
    return r ? *r : ReponseHTTP{};
  }
};

void Demarrer(ServeurSurRelais& s) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  s.base = std::move(*base);
  Contexte ctx;
  auto port = s.base->Pool().UneLigne(ctx, "SELECT current_setting('port')::int");
  ASSERT_TRUE(port) << port.error().Message();
  s.relais = std::make_unique<soutien::Relais>(static_cast<unsigned short>((*port)->Entier(0)));
  s.api = soutien::PortLibre();
  s.p = std::make_unique<soutien::Processus>(
      VELKOR_BINAIRE,
      std::vector<std::string>{
          fmt::format("DATABASE_URL=host=127.0.0.1 port={} user=postgres dbname={}", s.relais->Port(), s.base->Nom()),
          "VELKOR_API_ADDR=127.0.0.1:" + std::to_string(s.api), "VELKOR_API_COOKIE_SECURE=0"});
  auto demarrage = s.p->LignesJusqua("velkor-api sur", 60s);
  ASSERT_FALSE(demarrage.empty());
  ASSERT_NE(demarrage.back().find("velkor-api sur"), std::string::npos) << demarrage.back();
  ReponseHTTP inscription =
      s.Envoyer("POST", "/v0/auth/inscription", {{"Content-Type", "application/json"}},
                R"({"email":"ana@exemple.fr","mot_de_passe":"un mot de passe solide","prenom":"Ana",)"
                R"("attestation_18":true,"conditions_version":"2026-12"})");
  ASSERT_EQ(inscription.Statut, 201) << inscription.Corps;
  auto jeton = soutien::CookieSession(inscription);
  ASSERT_TRUE(jeton);
  s.session = {{"Cookie", "velkor_session=" + *jeton}, {"Content-Type", "application/json"}};
}

bool Attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai) {
  for (auto limite = Horloge::now() + delai; !condition() && Horloge::now() < limite;) {
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(PanneDeBase, CoupeePendantLesEcrituresPuisRevenueSansRedemarrer) {
  ServeurSurRelais s;
  Demarrer(s);
  if (HasFatalFailure()) { return; }
  Contexte ctx;
  auto envoyer = [&](std::string_view methode, std::string_view cible, const soutien::EnTetesHTTP& e = {},
                     std::string_view corps = {}) { return s.Envoyer(methode, cible, e, corps); };
  const soutien::EnTetesHTTP& session = s.session;
  soutien::Relais& relais = *s.relais;

  // Writers that never stop while the base goes away and comes back.
  std::mutex mu;
  std::set<std::string> acquittees;
  std::vector<std::string> hors_forme;
  std::atomic<bool> fin{false};
  std::atomic<int> succes{0}, refus{0};
  std::vector<std::thread> ecrivains;
  for (int e = 0; e < 4; ++e) {
    ecrivains.emplace_back([&, e] {
      for (int i = 0; !fin; ++i) {
        ReponseHTTP r = envoyer("POST", "/v0/videos", session,
                                fmt::format(R"({{"titre":"v{}-{}","source":"fichier"}})", e, i));
        std::lock_guard verrou(mu);
        if (r.Statut == 201) {
          acquittees.insert(std::string(json::parse(r.Corps).at("id").as_string()));
          ++succes;
        } else {
          ++refus;
          if (r.Statut < 400 || !FormeDErreur(r)) { hors_forme.push_back(std::to_string(r.Statut) + " " + r.Corps); }
        }
      }
    });
  }
  const auto& attendre = Attendre;
  EXPECT_TRUE(attendre([&] { return succes >= 20; }, 20s));

  relais.Refuser();
  EXPECT_TRUE(attendre([&] { return refus >= 20; }, 20s));
  ReponseHTTP pret = envoyer("GET", "/readyz");
  EXPECT_EQ(pret.Statut, 503);
  EXPECT_EQ(pret.Corps, "{\"error\":\"base injoignable\"}\n");
  EXPECT_EQ(envoyer("GET", "/healthz").Statut, 200);

  relais.Retablir();
  EXPECT_TRUE(attendre([&] { return envoyer("GET", "/readyz").Statut == 200; }, 20s));
  const int avantRetour = succes;
  EXPECT_TRUE(attendre([&] { return succes >= avantRetour + 20; }, 20s));
  fin = true;
  for (auto& t : ecrivains) { t.join(); }

  EXPECT_EQ(s.p->Statut(0ms), -1);  // the same process all along
  EXPECT_TRUE(hors_forme.empty()) << hors_forme.size() << " answers out of shape, first: " << hors_forme.front();
  auto lignes = s.base->Pool().Requete(ctx, "SELECT id::text FROM video");
  ASSERT_TRUE(lignes) << lignes.error().Message();
  std::set<std::string> stockees;
  for (pg::Ligne l : *lignes) { stockees.insert(EncoderID(Domaine::Video, l.Texte(0))); }
  for (const std::string& id : acquittees) { EXPECT_TRUE(stockees.contains(id)) << id << " acknowledged, not stored"; }
  EXPECT_GE(acquittees.size(), 40u);
}

// PostgreSQL cut again and again while card imports flow: each import is in the base whole or not
// at all, and every one acknowledged is there once the base is back.
TEST(PanneDeBase, CoupeePendantDesImportsDeCartesRienNEstEcritAMoitie) {
  ServeurSurRelais s;
  Demarrer(s);
  if (HasFatalFailure()) { return; }
  constexpr int kEntrees = 300;
  std::mutex mu;
  std::set<std::string> acquittes;
  std::vector<std::string> hors_forme;
  std::atomic<bool> fin{false};
  std::atomic<int> succes{0}, refus{0};
  std::vector<std::thread> importeurs;
  for (int e = 0; e < 3; ++e) {
    importeurs.emplace_back([&, e] {
      for (int i = 0; !fin; ++i) {
        // One reference per import: its cards are told apart from every other import's.
        const std::string ref = fmt::format("import-{}-{}", e, i);
        std::string corps = R"({"cartes":[)";
        for (int k = 0; k < kEntrees; ++k) {
          corps += fmt::format(R"({}{{"video_ref":"{}","t":{},"boite":2,"statut":"en_cours","nb_revisions":1}})",
                               k ? "," : "", ref, k);
        }
        corps += "]}";
        ReponseHTTP r = s.Envoyer("POST", "/v0/cartes/import", s.session, corps);
        std::lock_guard verrou(mu);
        if (r.Statut == 200) {
          acquittes.insert(ref);
          ++succes;
        } else {
          ++refus;
          if (r.Statut < 400 || !FormeDErreur(r)) { hors_forme.push_back(std::to_string(r.Statut) + " " + r.Corps); }
        }
      }
    });
  }
  for (int coupure = 0; coupure < 3; ++coupure) {
    const int avant = succes;
    EXPECT_TRUE(Attendre([&] { return succes >= avant + 3; }, 30s));
    const int refusAvant = refus;
    s.relais->Refuser();
    EXPECT_TRUE(Attendre([&] { return refus >= refusAvant + 3; }, 20s));
    s.relais->Retablir();
  }
  const int avantFin = succes;
  EXPECT_TRUE(Attendre([&] { return succes >= avantFin + 3; }, 30s));
  fin = true;
  for (auto& t : importeurs) { t.join(); }

  EXPECT_EQ(s.p->Statut(0ms), -1);
  EXPECT_TRUE(hors_forme.empty()) << hors_forme.size() << " answers out of shape, first: " << hors_forme.front();
  Contexte ctx;
  auto lignes = s.base->Pool().Requete(ctx, "SELECT video_ref, count(*)::int FROM carte GROUP BY video_ref");
  ASSERT_TRUE(lignes) << lignes.error().Message();
  std::set<std::string> ecrits;
  for (pg::Ligne l : *lignes) {
    EXPECT_EQ(l.Entier(1), kEntrees) << l.Texte(0) << " written in part";
    ecrits.insert(l.Texte(0));
  }
  for (const std::string& ref : acquittes) { EXPECT_TRUE(ecrits.contains(ref)) << ref << " acknowledged, not stored"; }
  EXPECT_GE(acquittes.size(), 12u);
}

// --- Object store and mail relay, in process on both roots ------------------------------------

enum class Panne { Refuse, Muet };

class PanneDeService : public soutien::RacineHTTP {};

// The emptying of a deleted video's keys: with the store closed or mute, the batch removal fails
// within the client's time-out, each key it named is logged as left behind, and the deletion is
// not failed. The deposit confirmations
// follow, on both roots.
TEST(PanneDuMagasin, FermeOuMuetLesClesRestantesSontDitesEtNoteesPourLaPurge) {
  for (Panne panne : {Panne::Refuse, Panne::Muet}) {
    SCOPED_TRACE(panne == Panne::Refuse ? "port fermé" : "port muet");
    std::unique_ptr<PortMuet> muet;
    unsigned short port = soutien::PortLibre();
    if (panne == Panne::Muet) {
      muet = std::make_unique<PortMuet>();
      port = muet->Port();
    }
    plateforme::ParametresS3 p;
    p.Point = {"http", "127.0.0.1:" + std::to_string(port)};
    p.Identifiants = {"acces", "secret-de-test", "us-east-1"};
    p.DelaiConnexion = 500ms;
    p.DelaiTotal = 500ms;
    auto client = std::make_shared<const plateforme::ClientS3>(p);
    Serveur s;
    auto depot = NewDepotMemoire();
    s.poserDepot(*depot);
    s.stockage = std::make_unique<stockageMinio>(client, client, "velkor-videos");
    magasinDuServeur vider(s);
    video::Video v;
    v.ID = "v1";
    v.CompteID = "c1";
    v.Objet = video::ObjetVideo{.Cle = "u/c1/v1/travail.webm"};
    v.Vignette = video::ObjetVideo{.Cle = "u/c1/v1/vignette.jpg"};
    CaptureJournal journal;
    const auto debut = Horloge::now();
    EXPECT_TRUE(vider.ViderPourVideo(Contexte{}, v, "la suppression de la vidéo"));
    EXPECT_LT(Horloge::now() - debut, 5s);
    const auto lignes = journal.Lignes();
    // The two keys the record names and the excerpt a working copy may have given.
    ASSERT_EQ(lignes.size(), 3u);
    for (const std::string& l : lignes) {
      EXPECT_TRUE(l.starts_with("⚠ objet u/c1/v1/") &&
                  l.find(" non retiré (le magasin a refusé le retrait : ") != std::string::npos)
          << l;
      EXPECT_EQ(l.find("secret-de-test"), std::string::npos) << l;
    }
    // Each key left in the store waits in the journal for the purge.
    auto orphelins = depot->ObjetsOrphelins(Contexte{});
    ASSERT_TRUE(orphelins);
    EXPECT_EQ(orphelins->size(), 3u);
  }
}

// A confirmation asks the store to describe what arrived. Closed or mute, the store gives 502
// "stockage injoignable" within the client's time-out, for a working copy and for a thumbnail
// alike, and the reservation stays for a later confirmation; signing, which never calls the store,
// still answers, and so does the rest of the server.
TEST_P(PanneDeService, UnMagasinFermeOuMuetFaitRepondre502AuxConfirmationsEtGardeLaReservation) {
  PortMuet muet;
  auto magasin = [&](Panne panne) {
    plateforme::ParametresS3 p;
    p.Point = {"http", "127.0.0.1:" + std::to_string(panne == Panne::Muet ? muet.Port() : soutien::PortLibre())};
    p.Identifiants = {"acces", "secret-de-test", "us-east-1"};
    p.DelaiConnexion = 500ms;
    p.DelaiTotal = 1s;
    auto client = std::make_shared<const plateforme::ClientS3>(p);
    return std::make_unique<stockageMinio>(client, client, "velkor-videos");
  };
  s.stockage = magasin(Panne::Refuse);
  Demarrer();
  const std::string ana = Creer("ana@exemple.fr", "Ana", true).ID;
  ASSERT_TRUE(depot->AccepterConditions(ctx, ana, std::string(identite::VersionConditionsCourante), true,
                                        std::chrono::system_clock::now()));
  Navigateur n = ConnecterDirectement(ana);
  CaptureJournal journal;
  struct Demande {
    const char* quoi;
    std::string suite, corps;
  };
  const Demande demandes[] = {
      {"copie de travail", "/depot", R"({"type_contenu":"video/mp4","taille_octets":9})"},
      {"vignette", "/vignette", R"({"type_contenu":"image/jpeg","taille_octets":9,"origine":"choisie"})"},
  };
  for (Panne panne : {Panne::Refuse, Panne::Muet}) {
    SCOPED_TRACE(panne == Panne::Refuse ? "port fermé" : "port muet");
    s.stockage = magasin(panne);  // between requests: the routes look the store up at each call
    for (const Demande& d : demandes) {
      SCOPED_TRACE(d.quoi);
      const std::string uuid =
          depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier", .DureeS = 30}).value().ID;
      const std::string chemin = "/v0/videos/" + EncoderID(Domaine::Video, uuid) + d.suite;
      ASSERT_EQ(n.Envoyer("POST", chemin, d.corps).Statut, 200);
      for (int essai = 0; essai < 2; ++essai) {
        const auto debut = Horloge::now();
        ReponseHTTP r = n.Envoyer("POST", chemin + "/confirmer");
        EXPECT_LT(Horloge::now() - debut, 3s);
        EXPECT_EQ(r.Statut, 502);
        EXPECT_EQ(r.Corps, "{\"error\":\"stockage injoignable\"}\n");
      }
      const solo::Video v = depot->VideoParID(ctx, uuid).value().value();
      const std::optional<video::ObjetVideo>& reserve = d.suite == "/depot" ? v.Objet : v.Vignette;
      ASSERT_TRUE(reserve);
      EXPECT_FALSE(reserve->Cle.empty());
      EXPECT_FALSE(reserve->DeposeLe);
    }
    EXPECT_EQ(http->Envoyer("GET", "/healthz")->Statut, 200);
  }
  // The store's failure is logged for the operator, without the store's secret.
  const auto lignes = journal.Lignes();
  EXPECT_FALSE(lignes.empty());
  for (const std::string& l : lignes) { EXPECT_EQ(l.find("secret-de-test"), std::string::npos) << l; }
}

// Mail leaves from its own queue: the request is answered without waiting on the relay, and the
// relay's silence ends, within its delay, in a log line.
TEST_P(PanneDeService, UnRelaisDeCourrierMuetNeRetientPasLaRequeteEtSonEchecSeJournalise) {
  PortMuet muet;
  ConfigCourrier cfg;
  cfg.Hote = "127.0.0.1";
  cfg.Port = std::to_string(muet.Port());
  cfg.Expediteur = "no-reply@velkor.test";
  armerLeCourrier(s,
                  {.courrier = newCourrierSMTP(cfg, {.DelaiConnexion = 1s, .DelaiTotal = 2s}), .courrierActif = true});
  Demarrer();
  const Compte ana = Creer("ana@exemple.fr");
  Navigateur n = ConnecterDirectement(ana.ID);
  CaptureJournal journal;
  std::thread autre;
  std::atomic<int> pendant{0};
  const auto debut = Horloge::now();
  // While the request waits on the relay, the server answers others at once.
  autre = std::thread([&] {
    std::this_thread::sleep_for(300ms);
    auto t0 = Horloge::now();
    auto r = http->Envoyer("GET", "/healthz");
    if (r && r->Statut == 200 && Horloge::now() - t0 < 500ms) { pendant = 1; }
  });
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/moi/verification-email");
  autre.join();
  EXPECT_EQ(r.Statut, 202);
  EXPECT_EQ(pendant, 1);
  bool note = false;
  while (!note && Horloge::now() - debut < 10s) {
    for (const std::string& l : journal.Lignes()) {
      note = note || l.starts_with("verification-email : envoi impossible : ");
    }
    if (!note) { std::this_thread::sleep_for(20ms); }
  }
  EXPECT_TRUE(note);
  // The account is still unverified, and asking again is answered the same way.
  EXPECT_FALSE(depot->CompteParID(ctx, ana.ID).value()->EmailVerifie);
  EXPECT_EQ(n.Envoyer("POST", "/v0/auth/moi/verification-email").Statut, 202);
}

INSTANTIATE_TEST_SUITE_P(Racines, PanneDeService,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
