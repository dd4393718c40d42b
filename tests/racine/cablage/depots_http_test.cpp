// The working copy's deposit routes through the server's route table over real sockets, on both
// stores: the order of the refusals, the tier, the state after each step, the keys, and the round
// trip through the in-memory object store the server serves itself.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/solo/stockage.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/routes.hpp"
#include "tests/support/stockage_http.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;

constexpr std::int64_t kMio = 1024 * 1024;
using soutien::demande;
using soutien::erreur;
using soutien::erreurCode;
using DepotsHTTP = soutien::StockageHTTP;

TEST_P(DepotsHTTP, ChaqueRouteDuProprietaireEstA404PourUneAutreVideoEt501SansMagasin) {
  const std::string sienne = Video(ana), autre = Video(bea);
  const std::vector<std::pair<std::string, std::string>> routes{
      {"POST", "/depot"},    {"POST", "/depot/confirmer"},    {"DELETE", "/depot"},    {"GET", "/lecture"},
      {"POST", "/vignette"}, {"POST", "/vignette/confirmer"}, {"DELETE", "/vignette"},
  };
  const std::string corps = demande("video/mp4", 10);
  for (bool avecMagasin : {true, false}) {
    if (!avecMagasin) { s.stockage.reset(); }
    for (const auto& [methode, suite] : routes) {
      for (const std::string& id : {autre, std::string("video_inconnue"), EncoderID(Domaine::Compte, uuid(sienne))}) {
        ReponseHTTP r = Envoyer(methode, "/v0/videos/" + id + suite, corps);
        EXPECT_EQ(r.Statut, 404) << methode << suite << " " << id;
        EXPECT_EQ(r.Corps, erreur("vidéo introuvable")) << methode << suite;
      }
      ReponseHTTP r = Envoyer(methode, "/v0/videos/" + sienne + suite, corps);
      if (!avecMagasin) {
        EXPECT_EQ(r.Statut, 501) << methode << suite;
        EXPECT_EQ(r.Corps, erreur("stockage non configuré sur ce déploiement")) << methode << suite;
      } else {
        EXPECT_NE(r.Statut, 404) << methode << suite;
      }
    }
  }
  // The other account's video was never touched.
  EXPECT_FALSE(Lire(autre).Objet);
  EXPECT_FALSE(Lire(autre).Vignette);
}

TEST_P(DepotsHTTP, LaDemandeRefuseDansLOrdreDesVerifications) {
  const std::string v = Video(ana), youtube = Video(ana, "youtube"), longue = Video(ana, "fichier", 210.1);
  std::vector<std::string> gardees;
  for (int i = 0; i < 3; ++i) {
    gardees.push_back(Video(ana));
    Arrivee(gardees.back(), kMio);
  }
  struct Cas {
    std::string video, corps;
    int statut;
    std::string reponse;
  };
  const std::string tropLourd = erreur("fichier trop lourd pour la voie « travail »");
  const std::vector<Cas> cas{
      // The source is decided before the body is read.
      {youtube, "{", 409, erreur("une vidéo YouTube n'a pas d'octets à déposer")},
      {v, "{", 400, erreur("corps JSON invalide")},
      {v, R"({"type_contenu":5})", 400, erreur("corps JSON invalide")},
      {v, demande("image/png", 209715201), 415, erreur("type de contenu non accepté (mp4, webm, quicktime)")},
      {v, demande("", 10), 415, erreur("type de contenu non accepté (mp4, webm, quicktime)")},
      {v, demande("video/mp4", 0), 400, erreur("taille_octets requis")},
      {v, demande("video/mp4", -5), 400, erreur("taille_octets requis")},
      {v, R"({"type_contenu":"video/mp4"})", 400, erreur("taille_octets requis")},
      // The lane's own limit comes before the tier's.
      {v, demande("video/mp4", 209715201), 413, tropLourd},
      // With three copies kept, the quota speaks before the size of this one.
      {v, demande("video/mp4", 17 * kMio), 507,
       erreurCode("quota_depasse",
                  "ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne rejoindra pas ton compte")},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + c.video + "/depot", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, c.reponse) << c.corps;
  }
  // Below the quota: the duration, then the size of the free tier.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, uuid(gardees[0]), std::nullopt));
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + longue + "/depot", demande("video/mp4", 10));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps,
            erreurCode("duree_hors_gratuit",
                       "cette vidéo dure 3 min 30 — ton compte emporte les vidéos jusqu'à 3 min 30. Elle reste "
                       "entière sur ton appareil : tu peux en extraire un passage plus court pour l'emporter."));
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 16 * kMio + 1));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps, erreurCode("taille_hors_gratuit",
                                "cette copie pèse 16.0 Mio — ton compte emporte les vidéos jusqu'à 16.0 Mio pièce."));
  // Nothing was reserved by any refusal, nothing signed.
  EXPECT_FALSE(Lire(v).Objet);
  EXPECT_FALSE(Lire(longue).Objet);
  EXPECT_TRUE(magasin->Retirees().empty());
}

TEST_P(DepotsHTTP, UnTypeEnCapitalesAvecParametreDonneLaCleDeLaVoieEtUneReservation) {
  const std::string v = Video(ana);
  const auto avant = std::chrono::system_clock::now() - 1s;
  // The body cannot name the key: unknown keys are ignored.
  ReponseHTTP r =
      Envoyer("POST", "/v0/videos/" + v + "/depot",
              R"({"TYPE_CONTENU":"Video/WebM ; codecs=vp9","taille_octets":1000,"cle":"u/autre/x/travail.webm"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string cle = "u/" + ana + "/" + uuid(v) + "/travail.webm";
  EXPECT_EQ(r.Corps, R"({"cle":")" + cle + R"(","en_tetes":{"Content-Type":"video/webm"},"expire_dans_s":900,)"
                         R"("methode":"PUT","taille_max_octets":209715200,)"
                         R"("type_contenu":"video/webm","url":"https://magasin.test/depot/)" +
                         cle + R"(?type=video/webm\u0026ttl=900"})" "\n");
  const solo::Video lue = Lire(v);
  ASSERT_TRUE(lue.Objet);
  EXPECT_EQ(lue.Objet->Cle, cle);
  EXPECT_EQ(lue.Objet->TypeContenu, "video/webm");
  EXPECT_EQ(video::StockageVue(lue), (json::object{{"etat", "attendu"}, {"type_contenu", "video/webm"}}));
  auto reserves = depot->DepotsReserves(ctx, std::chrono::system_clock::now() + 1s).value();
  ASSERT_EQ(reserves.size(), 1u);
  EXPECT_GE(reserves[0].Objet.ReserveLe, avant);

  // Exactly the lane's limit is accepted for an account with full access.
  ASSERT_TRUE(depot->AccorderAccesComplet(ctx, {.Email = "ana@exemple.fr"}));
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/quicktime", 209715200));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("cle").as_string(), "u/" + ana + "/" + uuid(v) + "/travail.mov");
  // The object of the type announced before is removed first.
  EXPECT_EQ(magasin->Retirees(), std::vector<std::string>{cle});
}

TEST_P(DepotsHTTP, LaConfirmationDecritLObjetEtRetireCeQuElleRefuse) {
  struct Cas {
    const char* quoi;
    std::optional<std::pair<std::int64_t, std::string>> objet;  // what the client left in the store
    bool panne;
    int statut;
    std::string reponse;  // empty: the owner's view
    bool reservationRestante;
  };
  const std::vector<Cas> cas{
      {"rien d'envoyé", std::nullopt, false, 409, erreur("rien n'est arrivé dans le stockage"), true},
      {"magasin en panne", std::pair{std::int64_t{10}, std::string("video/mp4")}, true, 502,
       erreur("stockage injoignable"), true},
      {"trop lourd", std::pair{std::int64_t{209715201}, std::string("video/mp4")}, false, 413,
       erreur("fichier trop lourd pour la voie « travail » — dépôt retiré"), false},
      {"autre type", std::pair{std::int64_t{10}, std::string("video/webm")}, false, 415,
       erreur("le fichier déposé n'est pas du type annoncé — dépôt retiré"), false},
      {"hors du gratuit", std::pair{16 * kMio + 1, std::string("video/mp4")}, false, 507,
       erreurCode("taille_hors_gratuit",
                  "le fichier déposé pèse 16.0 Mio — ton compte emporte les vidéos jusqu'à "
                  "16.0 Mio pièce. Dépôt retiré."),
       false},
      {"type décrit avec paramètre", std::pair{std::int64_t{1234}, std::string("Video/MP4; codecs=avc1")}, false, 200,
       "", false},
  };
  for (const Cas& c : cas) {
    const std::string v = Video(ana);
    EXPECT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer").Corps,
              erreur("aucun dépôt n'a été demandé pour cette vidéo"))
        << c.quoi;
    ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1234)).Statut, 200) << c.quoi;
    const std::string cle = Cle(v, "video/mp4");
    if (c.objet) { magasin->Poser(cle, c.objet->first, c.objet->second); }
    magasin->descriptionRefusee = c.panne;
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer");
    magasin->descriptionRefusee = false;
    EXPECT_EQ(r.Statut, c.statut) << c.quoi << " " << r.Corps;
    const solo::Video lue = Lire(v);
    if (c.statut == 200) {
      EXPECT_EQ(r.Corps, EncoderJSON(video::Vue(lue)) + "\n") << c.quoi;
      ASSERT_TRUE(lue.Objet && lue.Objet->DeposeLe) << c.quoi;
      EXPECT_EQ(lue.Objet->TailleOctets, 1234);
      EXPECT_EQ(lue.Objet->TypeContenu, "video/mp4");
      EXPECT_EQ(json::parse(r.Corps).at("stockage").at("etat"), "depose");
      const std::vector<solo::DepotReserve> reserves =
          depot->DepotsReserves(ctx, std::chrono::system_clock::now() + 1h).value();
      for (const solo::DepotReserve& d : reserves) {
        EXPECT_NE(d.VideoID, lue.ID);
      }
      continue;
    }
    EXPECT_EQ(r.Corps, c.reponse) << c.quoi;
    EXPECT_EQ(lue.Objet.has_value(), c.reservationRestante) << c.quoi;
    // A refused object is gone from the store; a kept reservation keeps whatever was sent.
    EXPECT_EQ(magasin->Contient(cle), c.objet && c.reservationRestante) << c.quoi;
  }
}

TEST_P(DepotsHTTP, RedemanderApresArriveeRemetEnAttenteSansCompterLeQuota) {
  // Three copies of 16 MiB: the quota and the volume are both full.
  const std::string v = Video(ana);
  Arrivee(v, 16 * kMio);
  Arrivee(Video(ana), 16 * kMio);
  Arrivee(Video(ana), 16 * kMio);
  EXPECT_EQ(Envoyer("GET", "/v0/videos/" + v + "/lecture").Statut, 200);
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + Video(ana) + "/depot", demande("video/mp4", 10));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(json::parse(r.Corps).at("code"), "quota_depasse");

  // This video's copy is among the three, so the quota lets it be replaced, and its old size is
  // not counted twice in the volume.
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 16 * kMio));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(video::StockageVue(Lire(v)).at("etat"), "attendu");
  EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, 2);
  r = Envoyer("GET", "/v0/videos/" + v + "/lecture");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, erreur("cette vidéo n'a pas encore été déposée"));
  // The size of this one is still checked.
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 16 * kMio + 1));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(json::parse(r.Corps).at("code"), "taille_hors_gratuit");
  // Under the same key the old bytes stay until new ones replace them: confirming without a new
  // upload confirms them again.
  EXPECT_TRUE(magasin->Retirees().empty());
  r = Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(Lire(v).Objet->TailleOctets, 16 * kMio);
  EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, 3);

  // Another type: the object under the old key goes.
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/webm", 16 * kMio));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(magasin->Retirees(), std::vector<std::string>{Cle(v, "video/mp4")});
}

// A reservation straight in the store, as one made before the count was low enough to stop it.
void reserverDirectement(Depot& depot, const Contexte& ctx, const std::string& compte, const std::string& videoID) {
  ASSERT_TRUE(depot.MajObjetVideo(
      ctx, videoID,
      video::ObjetVideo{.Cle = solo::CleObjet(compte, videoID, "video/mp4").value(),
                        .TypeContenu = "video/mp4",
                        .ReserveLe = AuMicroseconde(std::chrono::system_clock::now())}));
}

// Reservations that passed the request all come to confirmation; the count holds there.
TEST_P(DepotsHTTP, LeNombreDeCopiesEstRevuALaConfirmation) {
  std::vector<std::string> videos;
  for (int i = 0; i < 6; ++i) {
    videos.push_back(Video(ana));
    if (i < 3) {
      ReponseHTTP r = Envoyer("POST", "/v0/videos/" + videos.back() + "/depot", demande("video/mp4", 1000));
      ASSERT_EQ(r.Statut, 200) << r.Corps;
    } else {
      reserverDirectement(*depot, ctx, ana, uuid(videos.back()));
    }
    magasin->Poser(Cle(videos.back(), "video/mp4"), 1000, "video/mp4");
  }
  for (std::size_t i = 0; i < videos.size(); ++i) {
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + videos[i] + "/depot/confirmer");
    if (i < 3) {
      EXPECT_EQ(r.Statut, 200) << i << r.Corps;
      continue;
    }
    EXPECT_EQ(r.Statut, 507) << i;
    EXPECT_EQ(r.Corps,
              erreurCode("quota_depasse",
                         "ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne rejoindra pas ton compte"));
    EXPECT_FALSE(Lire(videos[i]).Objet) << i;
    EXPECT_FALSE(magasin->Contient(Cle(videos[i], "video/mp4"))) << i;
  }
  EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, 3);
  // A copy already counted is confirmed again without meeting the count.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + videos[0] + "/depot/confirmer").Statut, 200);
}

// Open reservations take their place in the tier's count at the request: parked ones cannot
// hold the store beyond it.
TEST_P(DepotsHTTP, LesReservationsOuvertesComptentALaDemande) {
  const std::string a = Video(ana), b = Video(ana), c = Video(ana), d = Video(ana);
  for (const std::string& v : {a, b, c}) {
    ReponseHTTP r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1000));
    ASSERT_EQ(r.Statut, 200) << r.Corps;
  }
  EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, 0);
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + d + "/depot", demande("video/mp4", 1000));
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps,
            erreurCode("quota_depasse",
                       "ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne rejoindra pas ton compte"));
  EXPECT_FALSE(Lire(d).Objet);
  // Asking again for a video already reserved replaces its own reservation.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + a + "/depot", demande("video/webm", 1000)).Statut, 200);
  // Arrived copies and reservations count together.
  Arrivee(a, 1000);
  Arrivee(b, 1000);
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + d + "/depot", demande("video/mp4", 1000)).Statut, 507);
  // A reservation old enough to be purged holds no place.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, uuid(c),
                                   video::ObjetVideo{.Cle = Cle(c, "video/mp4"),
                                                     .TypeContenu = "video/mp4",
                                                     .ReserveLe = AuMicroseconde(std::chrono::system_clock::now() -
                                                                                 solo::AgeReservationExpiree - 1min)}));
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + d + "/depot", demande("video/mp4", 1000)).Statut, 200);
  // Another account is counted apart.
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + Video(bea) + "/depot", demande("video/mp4", 1000), navBea.get()).Statut,
            200);
}

// Eight reservations reached confirmation (made before the count stopped them); their eight
// confirmations are released together: the count and the write are one step per account.
TEST_P(DepotsHTTP, HuitConfirmationsEnsembleNeDepassentPasLeNombreDuPalier) {
  std::vector<std::string> videos;
  for (int i = 0; i < 8; ++i) {
    videos.push_back(Video(ana));
    reserverDirectement(*depot, ctx, ana, uuid(videos.back()));
    magasin->Poser(Cle(videos.back(), "video/mp4"), 1000, "video/mp4");
  }
  std::latch depart(static_cast<std::ptrdiff_t>(videos.size()));
  std::vector<int> statuts(videos.size());
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < videos.size(); ++i) {
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      auto r = http->Envoyer("POST", "/v0/videos/" + videos[i] + "/depot/confirmer",
                             {{"Cookie", "velkor_session=" + navAna->Jeton()}});
      statuts[i] = r ? r->Statut : 0;
    });
  }
  for (std::thread& f : fils) { f.join(); }
  EXPECT_EQ(std::count(statuts.begin(), statuts.end(), 200), 3);
  EXPECT_EQ(std::count(statuts.begin(), statuts.end(), 507), 5);
  EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, 3);
}

// Deposit requests of one account released together: the tier's count at the request and the
// reservation's write are one step, so exactly the tier's count is granted, round after round.
TEST_P(DepotsHTTP, VingtDemandesEnsembleObtiennentExactementLeNombreDuPalier) {
  constexpr int kTours = 20, kDemandes = 20;
  for (int tour = 0; tour < kTours; ++tour) {
    const std::string compte = Inscrire(fmt::format("tour{}@exemple.fr", tour));
    const std::string jeton = soutien::OuvrirSessionDeTest(s, ctx, compte);
    std::vector<std::string> videos;
    for (int i = 0; i < kDemandes; ++i) { videos.push_back(Video(compte)); }
    std::latch depart(kDemandes);
    std::vector<int> statuts(kDemandes);
    std::vector<std::thread> fils;
    for (int i = 0; i < kDemandes; ++i) {
      fils.emplace_back([&, i] {
        depart.arrive_and_wait();
        auto r = http->Envoyer("POST", "/v0/videos/" + videos[i] + "/depot",
                               {{"Cookie", "velkor_session=" + jeton}, {"Content-Type", "application/json"}},
                               demande("video/mp4", 1000));
        statuts[i] = r ? r->Statut : 0;
      });
    }
    for (std::thread& f : fils) { f.join(); }
    ASSERT_EQ(std::count(statuts.begin(), statuts.end(), 200), solo::VideosMaxGratuit) << "tour " << tour;
    // Past the tier's count, 507; a request past one account's handler places may get 429 first.
    ASSERT_EQ(std::count(statuts.begin(), statuts.end(), 507) + std::count(statuts.begin(), statuts.end(), 429),
              kDemandes - solo::VideosMaxGratuit)
        << "tour " << tour;
    ASSERT_EQ(depot->UsageStockage(ctx, compte).value().ReservesOuvertes, solo::VideosMaxGratuit) << "tour " << tour;
  }
}

TEST_P(DepotsHTTP, LAccesCompletNeLeveLesBornesQuePourUneAdresseVerifiee) {
  const std::string zoe = Creer("zoe@exemple.fr", "Zoé", false).ID;
  ASSERT_TRUE(depot->AccepterConditions(ctx, zoe, std::string(identite::VersionConditionsCourante), true,
                                        std::chrono::system_clock::now()));
  Navigateur navZoe = ConnecterDirectement(zoe);
  for (const char* email : {"ana@exemple.fr", "zoe@exemple.fr"}) {
    ASSERT_TRUE(depot->AccorderAccesComplet(ctx, {.Email = email}));
  }
  const std::string longue = Video(ana, "fichier", 3600);
  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + longue + "/depot", demande("video/mp4", 100 * kMio));
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  magasin->Poser(Cle(longue, "video/mp4"), 100 * kMio, "video/mp4");
  EXPECT_EQ(Envoyer("POST", "/v0/videos/" + longue + "/depot/confirmer").Statut, 200);

  const std::string sienne = Video(zoe);
  r = Envoyer("POST", "/v0/videos/" + sienne + "/depot", demande("video/mp4", 17 * kMio), &navZoe);
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(json::parse(r.Corps).at("code"), "taille_hors_gratuit");
}

TEST_P(DepotsHTTP, LaLectureSigneUneAdresseDUneHeure) {
  const std::string v = Video(ana);
  Arrivee(v, 4321, "video/webm");
  ReponseHTTP r = Envoyer("GET", "/v0/videos/" + v + "/lecture");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"expire_dans_s":3600,"taille_octets":4321,"type_contenu":"video/webm",)"
                     R"("url":"https://magasin.test/lecture/)" + Cle(v, "video/webm") + R"(?ttl=3600"})" "\n");
  magasin->signatureRefusee = true;
  r = Envoyer("GET", "/v0/videos/" + v + "/lecture");
  EXPECT_EQ(r.Statut, 502);
  EXPECT_EQ(r.Corps, erreur("stockage injoignable"));
  r = Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/webm", 10));
  EXPECT_EQ(r.Statut, 502);
  // A refused signature leaves the arrived copy as it was.
  EXPECT_TRUE(Lire(v).Objet->DeposeLe);
}

TEST_P(DepotsHTTP, LeRetraitEmporteCopieVignetteEtExtrait) {
  const std::string vide = Video(ana);
  ReponseHTTP r = Envoyer("DELETE", "/v0/videos/" + vide + "/depot");
  EXPECT_EQ(r.Statut, 204);
  EXPECT_EQ(r.Corps, "");
  EXPECT_TRUE(magasin->Retirees().empty());

  const std::string v = Video(ana);
  Arrivee(v, 100);
  const std::string vignette = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, uuid(v), video::ObjetVideo{.Cle = vignette, .TypeContenu = "image/jpeg",
                                                                      .TailleOctets = 9,
                                                                      .DeposeLe = std::chrono::system_clock::now()}));
  ASSERT_TRUE(depot->MajVignetteOrigine(ctx, uuid(v), "choisie"));
  const std::vector<std::string> cles{Cle(v, "video/mp4"), vignette, video::CleExtrait(ana, uuid(v))};

  // A refused removal stops there and leaves the records as they were.
  magasin->refusees = {vignette};
  r = Envoyer("DELETE", "/v0/videos/" + v + "/depot");
  EXPECT_EQ(r.Statut, 502);
  EXPECT_EQ(r.Corps, erreur("stockage injoignable"));
  EXPECT_EQ(magasin->Retirees(), (std::vector<std::string>{cles[0], cles[1]}));
  EXPECT_TRUE(Lire(v).Objet && Lire(v).Vignette);

  magasin->refusees.clear();
  r = Envoyer("DELETE", "/v0/videos/" + v + "/depot");
  EXPECT_EQ(r.Statut, 204);
  const std::vector<std::string> retirees = magasin->Retirees();
  EXPECT_EQ(std::vector<std::string>(retirees.begin() + 2, retirees.end()), cles);
  const solo::Video lue = Lire(v);
  EXPECT_FALSE(lue.Objet);
  EXPECT_FALSE(lue.Vignette);
  EXPECT_EQ(lue.VignetteOrigine, "auto");
  EXPECT_EQ(Envoyer("GET", "/v0/stockage/usage").Corps.find(R"("fichiers":0)") != std::string::npos, true);
}

// The whole way a browser goes, through the in-memory store the server serves under /magasin-memoire/.
TEST_P(DepotsHTTP, AllerRetourParLeMagasinMemoireServi) {
  // The store's addresses name the port, which is known once the server listens.
  plateforme::Routeur routeur;
  Handler table;
  soutien::ServeurDeTest serveur([&table](Reponse& w, const Requete& r) { table(w, r); });
  const std::string base = "http://127.0.0.1:" + std::to_string(serveur.Port());
  auto m = std::make_unique<magasinMemoire>(base);
  s.magasinServi = m.get();
  s.stockage = std::move(m);
  table = routes(s, routeur);
  Navigateur nav(serveur);
  nav.PoserJeton(navAna->Jeton());
  auto chemin = [&](const json::value& url) {
    const std::string u(url.as_string());
    EXPECT_TRUE(u.starts_with(base + "/magasin-memoire/u/" + ana + "/")) << u;
    return u.substr(base.size());
  };

  const std::string v = Video(ana);
  const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(5000, 'x');
  ReponseHTTP r = nav.Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 5012));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string envoi = chemin(json::parse(r.Corps).at("url"));
  auto put = serveur.Envoyer("PUT", envoi, {{"Content-Type", "video/mp4"}}, octets);
  ASSERT_TRUE(put);
  ASSERT_EQ(put->Statut, 200) << put->Corps;

  r = nav.Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 5012);
  // The confirmed copy cannot be replaced through the address it came by, by any type.
  for (const char* type : {"video/mp4", "text/html"}) {
    auto encore = serveur.Envoyer("PUT", envoi, {{"Content-Type", type}}, std::string(512 << 10, '<'));
    ASSERT_TRUE(encore);
    EXPECT_EQ(encore->Statut, 403) << type;
  }
  // Reserved again with the same type and nothing sent: the bytes are still there, the earlier
  // address writes no more, and confirming gives the stored size again.
  r = nav.Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 99));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  chemin(json::parse(r.Corps).at("url"));
  auto ancienne = serveur.Envoyer("PUT", envoi, {{"Content-Type", "video/mp4"}}, std::string(64, 'a'));
  ASSERT_TRUE(ancienne);
  EXPECT_EQ(ancienne->Statut, 403);
  EXPECT_EQ(s.stockage->LireDebut(ctx, Cle(v, "video/mp4"), 1 << 20).value(), octets);
  r = nav.Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 5012);
  r = nav.Envoyer("GET", "/v0/videos/" + v + "/lecture");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string lecture = chemin(json::parse(r.Corps).at("url"));
  auto lu = serveur.Envoyer("GET", lecture);
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->Statut, 200);
  EXPECT_EQ(lu->Corps, octets);
  EXPECT_EQ(lu->EnTete("Content-Type"), "video/mp4");
  EXPECT_EQ(nav.Envoyer("GET", "/v0/stockage/usage").Corps.find(R"("fichiers":1)") != std::string::npos, true);

  // Reserved with another type: the object under the old key is gone.
  r = nav.Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/webm", 99));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_TRUE(s.stockage->Decrire(ctx, Cle(v, "video/mp4")).error().est(solo::ErrObjetAbsent));

  EXPECT_EQ(nav.Envoyer("DELETE", "/v0/videos/" + v + "/depot").Statut, 204);
  auto tete = serveur.Envoyer("HEAD", lecture);
  ASSERT_TRUE(tete);
  EXPECT_EQ(tete->Statut, 404);
  EXPECT_EQ(video::StockageVue(Lire(v)).at("etat"), "absent");
}

// Each address of the store the server serves writes at most its lane's bytes, and a lane moved
// to another key leaves no address that still writes under the old one.
TEST_P(DepotsHTTP, LeMagasinMemoireServiBorneChaqueAdresseEtFermeLaCleQuittee) {
  plateforme::Routeur routeur;
  Handler table;
  soutien::ServeurDeTest serveur([&table](Reponse& w, const Requete& r) { table(w, r); });
  const std::string base = "http://127.0.0.1:" + std::to_string(serveur.Port());
  auto m = std::make_unique<magasinMemoire>(base);
  s.magasinServi = m.get();
  s.stockage = std::move(m);
  table = routes(s, routeur);
  Navigateur nav(serveur);
  nav.PoserJeton(navAna->Jeton());
  auto adresse = [&](const std::string& chemin, std::string_view corps) {
    ReponseHTTP r = nav.Envoyer("POST", chemin, corps);
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    return r.Statut == 200 ? std::string(json::parse(r.Corps).at("url").as_string()).substr(base.size())
                           : std::string();
  };
  auto deposer = [&](const std::string& chemin, std::string_view type, std::size_t taille) {
    auto put = serveur.Envoyer("PUT", chemin, {{"Content-Type", std::string(type)}}, std::string(taille, 'x'));
    EXPECT_TRUE(put);
    return put ? put->Statut : 0;
  };

  const std::string v = Video(ana);
  const std::string mp4 = adresse("/v0/videos/" + v + "/depot", demande("video/mp4", 1000));
  const std::string webm = adresse("/v0/videos/" + v + "/depot", demande("video/webm", 1000));
  EXPECT_EQ(deposer(mp4, "video/mp4", 50 << 10), 403);
  EXPECT_TRUE(s.stockage->Decrire(ctx, Cle(v, "video/mp4")).error().est(solo::ErrObjetAbsent));
  EXPECT_EQ(deposer(webm, "video/webm", 50 << 10), 200);

  const std::string jpeg = adresse("/v0/videos/" + v + "/vignette", demande("image/jpeg", 1000));
  const std::string cleJpeg = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  EXPECT_EQ(deposer(jpeg, "image/jpeg", solo::TailleMaxVignette + 1), 413);
  EXPECT_TRUE(s.stockage->Decrire(ctx, cleJpeg).error().est(solo::ErrObjetAbsent));
  // The refused body spends the address: the right file goes through a new one.
  EXPECT_EQ(deposer(jpeg, "image/jpeg", solo::TailleMaxVignette), 403);
  const std::string jpegBis = adresse("/v0/videos/" + v + "/vignette", demande("image/jpeg", 1000));
  EXPECT_EQ(deposer(jpegBis, "image/jpeg", solo::TailleMaxVignette), 200);
  EXPECT_EQ(s.stockage->Decrire(ctx, cleJpeg).value().TailleOctets, solo::TailleMaxVignette);
  const std::string webp = adresse("/v0/videos/" + v + "/vignette", demande("image/webp", 1000));
  EXPECT_EQ(deposer(jpegBis, "image/jpeg", 10), 403);
  EXPECT_TRUE(s.stockage->Decrire(ctx, cleJpeg).error().est(solo::ErrObjetAbsent));
  EXPECT_EQ(deposer(webp, "image/webp", 10), 200);
}

INSTANTIATE_TEST_SUITE_P(Racines, DepotsHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
