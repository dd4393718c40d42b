// The administrators' expired reservations through the server's route table over real sockets, on
// both stores: what is listed, what a purge frees and reports, the orphan journal it falls back
// on, and a confirmation racing the purge in both orders.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/solo/orphelins.hpp"
#include "internal/solo/rattrapage_vignettes.hpp"
#include "internal/solo/stockage_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/purge_depots.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/stockage_http.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;
using soutien::demande;

constexpr std::string_view kTermine = "Ramassage terminé : les places mortes sont libérées.";
constexpr std::string_view kRien = "Rien à ramasser : aucune réservation expirée.";
constexpr std::string_view kPartiel = "Ramassage partiel : certaines places restent — voir echecs.";

class DepotsExpires : public soutien::StockageHTTP {
 protected:
  void SetUp() override {
    StockageHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    navAdmin = std::make_unique<Navigateur>(ConnecterDirectement(Inscrire("admin@exemple.fr")));
  }
  // A working copy reserved that long ago and never confirmed; its key.
  std::string Reserver(const std::string& publique, std::chrono::system_clock::duration age) {
    const std::string cle = Cle(publique, "video/mp4");
    EXPECT_TRUE(depot->MajObjetVideo(ctx, uuid(publique),
                                     video::ObjetVideo{.Cle = cle, .TypeContenu = "video/mp4",
                                                       .ReserveLe = AuMicroseconde(
                                                           std::chrono::system_clock::now() - age)}));
    return cle;
  }
  json::value Purger() {
    ReponseHTTP r = navAdmin->Envoyer("POST", "/v0/admin/depots-expires/purger");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    return r.Statut == 200 ? json::parse(r.Corps) : json::value();
  }
  static json::object Rapport(std::string_view magasin, int purges, int restants, json::array echecs,
                              std::string_view message) {
    return {{"echecs", std::move(echecs)}, {"magasin", magasin}, {"message", message}, {"purges", purges},
            {"restants", restants}};
  }

  std::unique_ptr<Navigateur> navAdmin{};
};

TEST_P(DepotsExpires, LaListeNeMontreQueLesCopiesReserveesDepuisPlusDeVingtQuatreHeures) {
  const std::string expiree = Video(ana), recente = Video(ana), arrivee = Video(bea), vignette = Video(ana);
  const std::string cle = Reserver(expiree, 24h + 1min);
  Reserver(recente, 23h + 59min);
  Arrivee(arrivee, 10);
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, uuid(vignette),
                                      video::ObjetVideo{.Cle = "u/x/vignette.jpg", .TypeContenu = "image/jpeg"}));

  ReponseHTTP r = navAdmin->Envoyer("GET", "/v0/admin/depots-expires");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const auto reserve = depot->DepotsReserves(ctx, std::chrono::system_clock::now()).value();
  ASSERT_EQ(reserve.size(), 2u);
  const auto& d = reserve[0].VideoID == uuid(expiree) ? reserve[0] : reserve[1];
  EXPECT_EQ(r.Corps, R"({"depots":[{"cle":")" + cle + R"(","reserve_le":")" + TempsRFC3339(*d.Objet.ReserveLe) +
                         R"(","video_id":")" + expiree + R"("}]})" "\n");
  // Only administrators read or purge.
  for (const auto& [methode, chemin] : {std::pair{"GET", "/v0/admin/depots-expires"},
                                        std::pair{"POST", "/v0/admin/depots-expires/purger"}}) {
    EXPECT_EQ(Envoyer(methode, chemin).Statut, 403) << chemin;
  }
  EXPECT_TRUE(Lire(expiree).Objet);
}

TEST_P(DepotsExpires, SansMagasinLaPurgeDortEtNeChangeRien) {
  const std::string v = Video(ana), w = Video(bea);
  Reserver(v, 25h);
  Reserver(w, 48h);
  s.stockage.reset();
  EXPECT_EQ(Purger(), Rapport("dormant", 0, 2, json::array{},
                              "Le magasin d'objets n'est pas configuré : les réservations mortes restent listées."));
  EXPECT_TRUE(Lire(v).Objet);
  EXPECT_TRUE(Lire(w).Objet);
  EXPECT_EQ(json::parse(navAdmin->Envoyer("GET", "/v0/admin/depots-expires").Corps).at("depots").as_array().size(), 2u);
}

TEST_P(DepotsExpires, LaPurgeLibereLesPlacesEtSeReplieSurLeJournal) {
  const std::string v = Video(ana), w = Video(bea), recente = Video(ana);
  const std::string cleV = Reserver(v, 25h), cleW = Reserver(w, 25h);
  Reserver(recente, 1h);
  magasin->Poser(cleV, 10, "video/mp4");
  // The store refuses one removal: the key waits in the journal and its place is freed all the same.
  magasin->refusees = {cleW};
  EXPECT_EQ(Purger(), Rapport("ouvert", 2, 0, json::array{}, kTermine));
  EXPECT_FALSE(Lire(v).Objet);
  EXPECT_FALSE(Lire(w).Objet);
  EXPECT_TRUE(Lire(recente).Objet);
  EXPECT_FALSE(magasin->Contient(cleV));
  const auto journal = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Cle, cleW);
  EXPECT_EQ(journal[0].Motif, "réservation expirée, retrait refusé : 503 SlowDown");
  EXPECT_EQ(Purger(), Rapport("ouvert", 0, 0, json::array{}, kRien));
}

// The server purges by itself: a reservation made through the route is gone once the purge's
// clock stands a day later, without any route being called; a recent one stays.
TEST_P(DepotsExpires, LeServeurPurgeLuiMemeLesReservationsExpirees) {
  const std::string v = Video(ana), recente = Video(bea);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1000)).Statut, 200);
  const std::string cle = Cle(v, "video/mp4");
  magasin->Poser(cle, 1000, "video/mp4");
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + recente + "/depot", demande("video/mp4", 1000), navBea.get()).Statut, 200);
  const auto plusTard = std::chrono::system_clock::now() + solo::AgeReservationExpiree + 1min;
  // Each run takes its own reading of the clock; the recent one is reserved after the clock's
  // reading moves on.
  ASSERT_TRUE(depot->MajObjetVideo(
      ctx, uuid(recente),
      video::ObjetVideo{.Cle = "u/recente.mp4", .TypeContenu = "video/mp4",
                        .ReserveLe = AuMicroseconde(plusTard)}));
  {
    auto purge = purgerLesDepotsExpires(s.operationsStockage->purge, ctx, [plusTard] { return plusTard; }, 20ms);
    const auto fin = std::chrono::steady_clock::now() + 10s;
    while (Lire(v).Objet && std::chrono::steady_clock::now() < fin) { std::this_thread::sleep_for(10ms); }
  }
  EXPECT_FALSE(Lire(v).Objet);
  EXPECT_FALSE(magasin->Contient(cle));
  EXPECT_TRUE(Lire(recente).Objet);
}

// The server's own purge, its clock set `apres` from now.
void PurgerPlusTard(const Serveur& s, const Contexte& ctx, std::chrono::system_clock::duration apres) {
  purgerDepotsExpires(s.operationsStockage->purge, ctx, std::chrono::system_clock::now() + apres);
}

// A copy asked for again under its own key and then left: its expiry confirms what the key holds
// with the confirmation's checks, and removes it only when they fail. The confirmed bytes of a
// re-request with nothing sent are never lost.
TEST_P(DepotsExpires, UneRedemandeAbandonneeConfirmeCeQueLaCleTient) {
  struct Cas {
    const char* quoi;
    std::int64_t taille;  // of the bytes sent after the re-request; 0: nothing sent
    std::string type;
    bool gardee;
  };
  const std::vector<Cas> cas{
      {"rien d'envoyé", 0, "", true},
      {"de nouveaux octets", 2000, "video/mp4", true},
      {"un autre type", 2000, "video/webm", false},
      {"au-delà du palier", 16 * 1024 * 1024 + 1, "video/mp4", false},
  };
  for (const Cas& c : cas) {
    const std::string v = Video(ana);
    const std::string cle = Cle(v, "video/mp4");
    ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1000)).Statut, 200);
    magasin->Poser(cle, 1000, "video/mp4");
    ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot/confirmer").Statut, 200) << c.quoi;
    const int avant = depot->UsageStockage(ctx, ana).value().Fichiers;
    ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1000)).Statut, 200) << c.quoi;
    if (c.taille > 0) { magasin->Poser(cle, c.taille, c.type); }

    PurgerPlusTard(s, ctx, solo::AgeReservationExpiree + 1min);
    const solo::Video lue = Lire(v);
    if (!c.gardee) {
      EXPECT_FALSE(lue.Objet) << c.quoi;
      EXPECT_FALSE(magasin->Contient(cle)) << c.quoi;
      EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, avant - 1) << c.quoi;
      continue;
    }
    ASSERT_TRUE(lue.Objet) << c.quoi;
    EXPECT_TRUE(lue.Objet->DeposeLe) << c.quoi;
    EXPECT_EQ(lue.Objet->TailleOctets, c.taille > 0 ? c.taille : 1000) << c.quoi;
    EXPECT_TRUE(magasin->Contient(cle)) << c.quoi;
    EXPECT_EQ(Envoyer("GET", "/v0/videos/" + v + "/lecture").Statut, 200) << c.quoi;
    EXPECT_EQ(depot->UsageStockage(ctx, ana).value().Fichiers, avant) << c.quoi;
    // Confirmed, it no longer waits: another purge leaves it.
    PurgerPlusTard(s, ctx, 2 * solo::AgeReservationExpiree);
    EXPECT_TRUE(Lire(v).Objet) << c.quoi;
  }
}

// A thumbnail reserved and never confirmed expires like a working copy: its object goes, its
// record is cleared and the video is back in the workers' queue; one asked for again over an
// arrived image keeps the image.
TEST_P(DepotsExpires, UneVignetteJamaisConfirmeeExpireEtRendLaVideoALaFile) {
  const std::string v = Video(ana), gardee = Video(ana);
  Arrivee(v, 1000);
  Arrivee(gardee, 1000);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette",
                    R"({"type_contenu":"image/jpeg","taille_octets":100,"origine":"choisie"})")
                .Statut,
            200);
  const std::string cle = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  // What an S3 address, which binds no size, lets through.
  magasin->Poser(cle, 300 * 1024 * 1024, "image/jpeg");
  EXPECT_FALSE(solo::AttendUneVignette(Lire(v)));
  const std::string cleGardee = solo::CleVignette(ana, uuid(gardee), "image/webp").value();
  const std::string choisie = R"({"type_contenu":"image/webp","taille_octets":100,"origine":"choisie"})";
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + gardee + "/vignette", choisie).Statut, 200);
  magasin->Poser(cleGardee, 100, "image/webp");
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + gardee + "/vignette/confirmer").Statut, 200);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + gardee + "/vignette", choisie).Statut, 200);

  PurgerPlusTard(s, ctx, 23h);
  EXPECT_TRUE(magasin->Contient(cle));
  PurgerPlusTard(s, ctx, solo::AgeReservationExpiree + 1min);
  EXPECT_FALSE(magasin->Contient(cle));
  const solo::Video lue = Lire(v);
  EXPECT_FALSE(lue.Vignette);
  EXPECT_EQ(lue.VignetteOrigine, "auto");
  EXPECT_TRUE(solo::AttendUneVignette(lue));
  ASSERT_TRUE(Lire(gardee).Vignette);
  EXPECT_TRUE(Lire(gardee).Vignette->DeposeLe);
  EXPECT_TRUE(magasin->Contient(cleGardee));
}

// A lane moved to another key: the old key is removed again once every address signed for it has
// expired, for the bytes an address that cannot be withdrawn (S3) wrote there meanwhile.
TEST_P(DepotsExpires, LaCleQuitteeEstRetireeUneFoisSesAdressesExpirees) {
  const std::string v = Video(ana);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/mp4", 1000)).Statut, 200);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/depot", demande("video/webm", 1000)).Statut, 200);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/jpeg", 100)).Statut, 200);
  ASSERT_EQ(Envoyer("POST", "/v0/videos/" + v + "/vignette", demande("image/webp", 100)).Statut, 200);
  const std::string mp4 = Cle(v, "video/mp4"), webm = Cle(v, "video/webm");
  const std::string jpeg = solo::CleVignette(ana, uuid(v), "image/jpeg").value();
  const std::string webp = solo::CleVignette(ana, uuid(v), "image/webp").value();
  for (const std::string& k : {mp4, webm, jpeg, webp}) { magasin->Poser(k, 50 * 1024 * 1024, "video/mp4"); }

  PurgerPlusTard(s, ctx, solo::VieMaxAdresseDepot - 1min);
  EXPECT_TRUE(magasin->Contient(mp4));
  EXPECT_TRUE(magasin->Contient(jpeg));
  PurgerPlusTard(s, ctx, solo::VieMaxAdresseDepot + 1min);
  EXPECT_FALSE(magasin->Contient(mp4));
  EXPECT_FALSE(magasin->Contient(jpeg));
  // The keys in place are the reservations' own, left to their expiry.
  EXPECT_TRUE(magasin->Contient(webm));
  EXPECT_TRUE(magasin->Contient(webp));
  EXPECT_EQ(Lire(v).Objet->Cle, webm);
  // Removed once: a later purge does not ask the store again.
  const std::size_t retraits = magasin->Retirees().size();
  PurgerPlusTard(s, ctx, 2 * solo::VieMaxAdresseDepot);
  EXPECT_EQ(magasin->Retirees().size(), retraits);
}

// A journal that cannot be written.
struct JournalEnPanne final : solo::JournalDesOrphelins {
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte&, const std::string&, const std::string&) override {
    return std::unexpected(Erreur("journal plein"));
  }
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte&, const std::string&, const std::string&) override {
    return std::unexpected(Erreur("journal plein"));
  }
};

TEST_P(DepotsExpires, NiRetireeNiNoteeLaReservationReste) {
  const std::string v = Video(ana);
  const std::string cle = Reserver(v, 25h);
  magasin->refusees = {cle};
  JournalEnPanne journal;
  const solo::PurgeDesReservations& p = s.operationsStockage->purge;
  const solo::PurgeDesReservations purge{p.Depot, p.Bornes, p.Lecteur, journal, p.Magasin, p.CompteDe};
  const solo::HandlersStockage& g = s.operationsStockage->handlers;
  const solo::HandlersStockage h{g.Depot, g.Bornes, g.Lecteur, g.Magasin, purge};
  Compte admin;
  soutien::ServeurDeTest serveur([&](Reponse& w, const Requete& r) { h.PurgerLesDepotsExpires(w, r, admin); });
  auto r = serveur.Envoyer("POST", "/purger");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->Corps),
            Rapport("ouvert", 0, 1, json::array{json::object{{"cle", cle}, {"erreur", "503 SlowDown"}}}, kPartiel));
  const solo::Video lue = Lire(v);
  ASSERT_TRUE(lue.Objet);
  EXPECT_EQ(lue.Objet->Cle, cle);
  EXPECT_FALSE(lue.Objet->DeposeLe);
  EXPECT_EQ(depot->DepotsReserves(ctx, std::chrono::system_clock::now() - 24h).value().size(), 1u);
}

// The purge holds its first removal until the test lets it go; meanwhile the owner confirms both
// copies. The one whose place the purge has already freed finds no reservation; the one not yet
// reached is confirmed and keeps its bytes.
TEST_P(DepotsExpires, UneConfirmationPendantLaPurgeNePerdJamaisUneCopieConfirmee) {
  const std::string a = Video(ana), b = Video(ana);
  const std::string cleA = Reserver(a, 25h), cleB = Reserver(b, 25h);
  magasin->Poser(cleA, 10, "video/mp4");
  magasin->Poser(cleB, 10, "video/mp4");
  std::promise<std::string> retenue;
  std::promise<void> relache;
  std::shared_future<void> relacheF = relache.get_future().share();
  std::once_flag premier;
  magasin->avantRetrait = [&](const std::string& cle) {
    bool moi = false;
    std::call_once(premier, [&] { moi = true; });
    if (!moi) { return; }
    retenue.set_value(cle);
    relacheF.wait();
  };
  auto purge = std::async(std::launch::async, [&] {
    auto r =
        http->Envoyer("POST", "/v0/admin/depots-expires/purger", {{"Cookie", "velkor_session=" + navAdmin->Jeton()}});
    return r ? *r : ReponseHTTP{};
  });
  auto f = retenue.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  const std::string tenue = f.get();
  const std::string liberee = tenue == cleA ? a : b, atteinte = tenue == cleA ? b : a;

  ReponseHTTP r = Envoyer("POST", "/v0/videos/" + liberee + "/depot/confirmer");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, soutien::erreur("aucun dépôt n'a été demandé pour cette vidéo"));
  r = Envoyer("POST", "/v0/videos/" + atteinte + "/depot/confirmer");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  relache.set_value();

  ASSERT_EQ(purge.wait_for(10s), std::future_status::ready);
  ReponseHTTP rapport = purge.get();
  ASSERT_EQ(rapport.Statut, 200) << rapport.Corps;
  // The confirmed copy is no dead place left behind.
  EXPECT_EQ(json::parse(rapport.Corps), Rapport("ouvert", 1, 0, json::array{}, kTermine));
  EXPECT_FALSE(Lire(liberee).Objet);
  EXPECT_FALSE(magasin->Contient(tenue));
  const solo::Video confirmee = Lire(atteinte);
  ASSERT_TRUE(confirmee.Objet);
  EXPECT_TRUE(confirmee.Objet->DeposeLe);
  EXPECT_TRUE(magasin->Contient(confirmee.Objet->Cle));
  EXPECT_EQ(magasin->Retirees(), std::vector<std::string>{tenue});
}

INSTANTIATE_TEST_SUITE_P(Racines, DepotsExpires,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
