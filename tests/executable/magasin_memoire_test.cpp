// The in-memory store's uploads as the built binary serves them, seen from outside: a body larger
// than its address allows is cut as it arrives, and one address takes one body at a time whatever
// clients send together. The server's resident memory (VmRSS) shows what it read; on both stores,
// since the addresses come from the deposit routes.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/url.hpp>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/executable/lancement.hpp"
#include "tests/support/client_http.hpp"

namespace executable {
namespace {

constexpr std::size_t kMio = 1 << 20;
const std::string kPaquet(kMio, 'v');

// The server's resident memory, in bytes.
std::int64_t MemoireResidente(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/status", pid));
  for (std::string ligne; std::getline(f, ligne);) {
    if (ligne.starts_with("VmRSS:")) { return std::stoll(ligne.substr(6)) * 1024; }
  }
  ADD_FAILURE() << "no VmRSS for " << pid;
  return 0;
}

// What a client that never waits for the server saw: the answer (status 0 when none came) and how
// many bytes of body it had handed to its socket by then.
struct Envoi {
  int statut = 0;
  std::string reponse{};
  std::size_t envoyes = 0;
};

// Sends `tete`, then `total` bytes of body (in chunks of 64 KiB when `morceaux`), writing whenever
// the socket takes more and stopping at the first byte of an answer or at the connection's end, as
// a browser's upload does. The client's send buffer is kept small, so that what it counts as sent
// is close to what the server took.
Envoi EnvoyerSansAttendre(unsigned short port, const std::string& tete, std::size_t total, bool morceaux) {
  Envoi e;
  const int fd = soutien::SocketVers(port, 64 * 1024);
  if (fd < 0) {
    ADD_FAILURE() << "connect: " << errno;
    return e;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string enAttente = tete;  // what the socket has not taken yet: the header, then a chunk's framing
  std::size_t corpsRestant = total;
  bool fini = false;             // the last chunk (or the whole body) is queued
  const auto echeance = std::chrono::steady_clock::now() + 60s;
  std::string recu;
  while (std::chrono::steady_clock::now() < echeance) {
    if (enAttente.empty() && !fini) {
      const std::size_t n = std::min<std::size_t>(corpsRestant, 64 * 1024);
      if (morceaux) {
        enAttente = n > 0 ? fmt::format("{:x}\r\n{}\r\n", n, std::string_view(kPaquet).substr(0, n)) : "0\r\n\r\n";
      } else {
        enAttente = std::string(std::string_view(kPaquet).substr(0, n));
      }
      corpsRestant -= n;
      fini = corpsRestant == 0 && (!morceaux || n == 0);
    }
    pollfd p{.fd = fd, .events = static_cast<short>(POLLIN | (enAttente.empty() ? 0 : POLLOUT)), .revents = 0};
    if (::poll(&p, 1, 1000) <= 0) { continue; }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char morceau[4096];
      const ssize_t n = ::recv(fd, morceau, sizeof morceau, 0);
      if (n <= 0) { break; }
      recu.append(morceau, static_cast<std::size_t>(n));
      // Only the status and a short JSON body are looked at: what came with the first reads is enough.
      if (recu.find("\r\n\r\n") != std::string::npos && recu.find("}\n") != std::string::npos) { break; }
      continue;
    }
    const ssize_t n = ::send(fd, enAttente.data(), enAttente.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) { continue; }
      // Closed by the server: its answer may still be readable.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      char morceau[4096];
      for (ssize_t m; (m = ::recv(fd, morceau, sizeof morceau, 0)) > 0;) {
        recu.append(morceau, static_cast<std::size_t>(m));
      }
      break;
    }
    e.envoyes += static_cast<std::size_t>(n);
    enAttente.erase(0, static_cast<std::size_t>(n));
  }
  ::close(fd);
  e.envoyes = e.envoyes > tete.size() ? e.envoyes - tete.size() : 0;
  if (recu.starts_with("HTTP/1.1 ") && recu.size() >= 12) { e.statut = std::stoi(recu.substr(9, 3)); }
  e.reponse = std::move(recu);
  return e;
}

// The port and the path with its query of an absolute address.
std::pair<unsigned short, std::string> Cible(std::string_view adresse) {
  auto u = boost::urls::parse_uri(adresse);
  EXPECT_TRUE(u) << adresse;
  if (!u) { return {0, ""}; }
  return {static_cast<unsigned short>(u->port_number()), std::string(u->encoded_resource())};
}

class MagasinMemoireExecutable : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::vector<std::string> env{"VELKOR_MAGASIN_MEMOIRE=1"};
    if (GetParam()) {
      auto b = pgtest::NouvelleBase();
      ASSERT_TRUE(b) << b.error();
      base = std::move(*b);
      env.push_back("DATABASE_URL=" + base->Conninfo());
    }
    lancement = std::make_unique<Lancement>(std::move(env));
    ASSERT_TRUE(lancement->Ecoute());
    session = lancement->Inscrire("ana@exemple.fr");
    ReponseHTTP v = lancement->Envoyer("POST", "/v0/videos", session, R"({"titre":"cours","source":"fichier"})");
    ASSERT_EQ(v.Statut, 201) << v.Corps;
    video = std::string(Json(v).at("id").as_string());
  }

  // The upload address one of the video's deposit routes signs, as a request line's target.
  std::string Adresse(std::string_view voie, std::string_view corps) {
    ReponseHTTP r = lancement->Envoyer("POST", fmt::format("/v0/videos/{}/{}", video, voie), session, corps);
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    if (r.Statut != 200) { return {}; }
    auto [port, cible] = Cible(Json(r).at("url").as_string());
    EXPECT_EQ(port, lancement->Port());
    return cible;
  }
  std::string EnTete(const std::string& cible, std::string_view type, std::string_view cadrage) const {
    return fmt::format("PUT {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: {}\r\n{}\r\n", cible,
                       lancement->Port(), type, cadrage);
  }
  std::int64_t Memoire() { return MemoireResidente(lancement->Processus().Pid()); }

  std::unique_ptr<pgtest::BaseDeTest> base{};
  std::unique_ptr<Lancement> lancement{};
  EnTetesHTTP session{};
  std::string video{};
};

// 100 MiB sent without a length through a thumbnail's 256 KiB address: the 413 comes while the
// client is still sending, and the server has read little more than the address allows.
TEST_P(MagasinMemoireExecutable, UnCorpsSansLongueurEstCoupeALaTailleDeSonAdresse) {
  const std::string cible = Adresse("vignette", R"({"type_contenu":"image/jpeg","taille_octets":1000})");
  ASSERT_FALSE(cible.empty());
  const std::int64_t avant = Memoire();
  const std::string tete = EnTete(cible, "image/jpeg", "Transfer-Encoding: chunked\r\n");
  const Envoi e = EnvoyerSansAttendre(lancement->Port(), tete, 100 * kMio, true);
  EXPECT_EQ(e.statut, 413) << e.reponse;
  // 256 KiB read by the server, the rest of this in the two sockets' buffers.
  EXPECT_LT(e.envoyes, 8 * kMio);
  EXPECT_LT(Memoire() - avant, static_cast<std::int64_t>(8 * kMio));
}

// Eight 150 MiB bodies through one working copy's address: the one under way is taken, the seven
// sent while it comes are refused on their header, and the server holds none of their bytes.
TEST_P(MagasinMemoireExecutable, HuitCorpsEnsembleParUneAdresse) {
  const std::size_t taille = 150 * kMio;
  // The address allows a working copy's 200 MiB whatever size was announced to get it (the account's
  // own bound is held at the confirmation).
  const std::string cible = Adresse("depot", R"({"type_contenu":"video/mp4","taille_octets":1000})");
  ASSERT_FALSE(cible.empty());
  const std::string tete = EnTete(cible, "video/mp4", fmt::format("Content-Length: {}\r\n", taille));
  const std::int64_t avant = Memoire();

  // The first is let through on its header (100 Continue), then brings its first MiB and waits.
  soutien::ClientHTTP premier(lancement->Port(), 60s);
  ASSERT_TRUE(premier.EnvoyerBrut(tete.substr(0, tete.size() - 2) + "Expect: 100-continue\r\n\r\n"));
  auto invite = premier.Lire(false, true);
  ASSERT_TRUE(invite) << invite.error();
  ASSERT_EQ(invite->Statut, 100);
  ASSERT_TRUE(premier.EnvoyerBrut(kPaquet));

  std::vector<std::future<Envoi>> autres;
  for (int i = 0; i < 7; ++i) {
    autres.push_back(
        std::async(std::launch::async, [&] { return EnvoyerSansAttendre(lancement->Port(), tete, taille, false); }));
  }
  for (auto& f : autres) {
    const Envoi e = f.get();
    EXPECT_EQ(e.statut, 409) << e.reponse;
    EXPECT_LT(e.envoyes, 16 * kMio);
  }
  EXPECT_LT(Memoire() - avant, static_cast<std::int64_t>(16 * kMio));

  for (std::size_t envoye = kMio; envoye < taille; envoye += kMio) { ASSERT_TRUE(premier.EnvoyerBrut(kPaquet)); }
  auto fin = premier.Lire();
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(fin->Statut, 200) << fin->Corps;
  // Written once: the address takes nothing more.
  const Envoi apres = EnvoyerSansAttendre(lancement->Port(), tete, taille, false);
  EXPECT_EQ(apres.statut, 403) << apres.reponse;
}

INSTANTIATE_TEST_SUITE_P(Executable, MagasinMemoireExecutable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& c) { return c.param ? "Pg" : "Memoire"; });

}  // namespace
}  // namespace executable
