// The acceptance excerpt through a real S3-compatible store on 127.0.0.1: the background seeding,
// a persona session and a reset over the routes, on both roots; and a store that refuses every
// connection, which exhausts the twelve tries and says so.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/stockage.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/recette.hpp"
#include "racine/transverse/choix_magasin.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pair_node.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A loopback port nobody listens on: every connection is refused at once.
unsigned short PortFerme() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves sin_port at 0, so bind lets the kernel pick a free port and
  // getsockname reads back which one. listen is never called, which is why a connection to it is
  // refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::unique_ptr<solo::MagasinObjets> Minio(unsigned short port) {
  auto client = clientMinio("http://127.0.0.1:" + std::to_string(port), "S3RVER", "S3RVER", "us-east-1");
  EXPECT_TRUE(client) << client.error().Message();
  return std::make_unique<stockageMinio>(*client, *client, "velkor-videos");
}

class RecetteS3 : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the set-up would carry on over a half-built fixture.
    if (HasFatalFailure()) { return; }
    s.recette = true;
  }
  int Semees(const std::vector<std::string>& lignes) {
    return static_cast<int>(std::count_if(lignes.begin(), lignes.end(), [](const std::string& l) {
      return l.starts_with("recette: octets semés pour ");
    }));
  }
  // Checks both sides of each video: size and type from the depot's record, the first 256 bytes
  // from the store itself. The non-empty assertion keeps the loop from passing on an account
  // without videos, and the one on Objet guards the dereferences below it.
  void PorteLExtrait(const std::string& compteID) {
    const auto videos = depot->VideosDuCompte(ctx, compteID).value();
    ASSERT_FALSE(videos.empty());
    for (const video::Video& v : videos) {
      ASSERT_TRUE(v.Objet && v.Objet->DeposeLe) << v.ReferenceExterne;
      EXPECT_EQ(v.Objet->TailleOctets, static_cast<std::int64_t>(extraitRecette().size()));
      EXPECT_EQ(v.Objet->TypeContenu, "video/webm");
      auto debut = s.stockage->LireDebut(ctx, v.Objet->Cle, 256);
      ASSERT_TRUE(debut) << debut.error().Message();
      EXPECT_EQ(*debut, extraitRecette().substr(0, 256));
    }
  }
};

TEST_P(RecetteS3, LesOctetsArriventDansLeMagasinEtLesRoutesLesSuivent) {
  const auto dossier = std::filesystem::temp_directory_path() / ("s3rver-recette-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dossier);
  auto pair = PairNode::Demarrer("s3.js", {"0", dossier.string()});
  ASSERT_TRUE(pair) << pair.error();
  s.stockage = Minio((*pair)->Port());
  Demarrer();
  synthetiserPersonas(*s.depot, ctx);
  {
    // The capture lives only in this block, so the count covers the seeding and nothing logged by
    // the later route calls.
    CaptureJournal journal;
    semerLesOctetsQuandLeMagasinRepond(*s.depot, s.stockage.get(), ctx);
    EXPECT_EQ(Semees(journal.Lignes()), 17);
  }
  for (const Persona& p : personasRecette()) {
    PorteLExtrait(depot->CompteParEmail(ctx, p.Email).value().value().ID);
  }

  soutien::Navigateur n = NouveauNavigateur();
  // The session belongs to n: the state route below carries no persona in its path, yet answers
  // for elodie, so the same browser must make both calls.
  soutien::ReponseHTTP session = n.Envoyer("POST", "/v0/recette/session/elodie");
  ASSERT_EQ(session.Statut, 200) << session.Corps;
  EXPECT_EQ(json::parse(session.Corps).at("recette"), true);
  EXPECT_EQ(n.Envoyer("GET", "/v0/recette/etat").Corps,
            R"({"analyses":{"heure":0,"jour":0},"persona":"elodie","videos":2,"videos_images":2})" "\n");

  const Compte elodie = depot->CompteParEmail(ctx, personaParCle("elodie")->Email).value().value();
  // Taken before the reset, because the old object keys are needed afterwards to show that those
  // objects have left the store.
  const auto avant = depot->VideosDuCompte(ctx, elodie.ID).value();
  soutien::ReponseHTTP reset = n.Envoyer("POST", "/v0/recette/personas/elodie/reinitialiser");
  EXPECT_EQ(reset.Corps,
            R"({"epargnees":0,"persona":"elodie","recette":true,"recreees":2,"retirees":2,"sans_octets":0})" "\n");
  for (const video::Video& v : avant) {
    auto d = s.stockage->Decrire(ctx, v.Objet->Cle);
    // error() is meaningful only when there is no value, hence the fatal check first. The next
    // line then tells a missing object from any other store failure.
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().est(solo::ErrObjetAbsent)) << d.error().Message();
  }
  // No second seeding runs here, so the reset itself must have deposited the excerpt for the two
  // recreated videos.
  PorteLExtrait(elodie.ID);
  EXPECT_EQ(n.Envoyer("GET", "/v0/recette/etat").Corps,
            R"({"analyses":{"heure":0,"jour":0},"persona":"elodie","videos":2,"videos_images":2})" "\n");
  std::filesystem::remove_all(dossier);
}

TEST_P(RecetteS3, UnMagasinQuiNeRepondPasEpuiseLesDouzeEssais) {
  s.stockage = Minio(PortFerme());
  Demarrer();
  synthetiserPersonas(*s.depot, ctx);
  CaptureJournal journal;
  const auto debut = std::chrono::steady_clock::now();
  // Twelve tries as in the expected message, but with a 1 ms delay so that the test need not sit
  // through long waits.
  semerLesOctetsQuandLeMagasinRepond(*s.depot, s.stockage.get(), ctx, 12, 1ms);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 60s);
  const auto lignes = journal.Lignes();
  ASSERT_FALSE(lignes.empty());
  EXPECT_EQ(lignes.back(),
            "recette: 17 vidéo(s) toujours sans octets après 12 essais — le parcours de retour restera injouable sur "
            "ces comptes");
  // Every video fails on every try and logs one line each time: 17 videos over 12 tries make 204
  // lines.
  EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                          [](const std::string& l) {
                            return l.starts_with("recette: octets de ") &&
                                   l.find(" non semés: dépôt au magasin : ") != std::string::npos;
                          }),
            17 * 12);
  EXPECT_EQ(Semees(lignes), 0);
  // The reset still answers, and counts what the store could not take.
  soutien::ReponseHTTP reset = NouveauNavigateur().Envoyer("POST", "/v0/recette/personas/nadia/reinitialiser");
  // sans_octets spans all personas, not just nadia: her one video is retired and recreated without
  // bytes, so 16 others plus hers still make 17.
  EXPECT_EQ(reset.Corps,
            R"({"epargnees":0,"persona":"nadia","recette":true,"recreees":1,"retirees":1,"sans_octets":17})" "\n");
}

// Each test runs once per root, in memory and on PostgreSQL, and nom becomes the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Racines, RecetteS3,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
