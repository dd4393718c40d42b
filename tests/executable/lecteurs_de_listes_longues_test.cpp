// What a crowd reading long lists at full speed costs the built binary: four accounts near their
// card bound (20,000 cards, a 62 MB list each), clients looping on their lists for 6 s. A list is
// read from its store a page at a time as its client takes it, so the resident memory grows by a
// page and a window per answer, not by whole lists, and lists are still served whole.
//
// Resident memory is read from /proc/<pid>/status (VmRSS), sampled while the clients read.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/executable/lancement.hpp"
#include "tests/executable/reponses_tenues.hpp"
#include "tests/support/sanitiseurs.hpp"

namespace executable {
namespace {

constexpr int kComptes = 4;
constexpr int kCartesParCompte = 20000;

// One answer read at full speed and dropped as it comes: whether it came whole (a refusal or a cut
// one did not). Its framing is read as it passes: a length, or chunks.
class Lecture {
 public:
  enum class Issue { Entiere, Refusee, Coupee };

  static Issue Lire(unsigned short port, const std::string& requete, Horloge::time_point echeance) {
    Lecture l(port);
    if (l.fd_ < 0 ||
        ::send(l.fd_, requete.data(), requete.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requete.size())) {
      return Issue::Coupee;
    }
    return l.suivre(echeance);
  }

 private:
  explicit Lecture(unsigned short port) : fd_(soutien::SocketVers(port)) {}
  ~Lecture() {
    if (fd_ >= 0) { ::close(fd_); }
  }

  // More bytes into tampon_; false at the deadline or when the server closed.
  bool recevoir(Horloge::time_point echeance) {
    char bloc[65536];
    while (Horloge::now() < echeance) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) { continue; }
      const ssize_t n = ::recv(fd_, bloc, sizeof bloc, 0);
      if (n <= 0) { return false; }
      tampon_.append(bloc, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  Issue suivre(Horloge::time_point echeance) {
    std::size_t finEntete;
    while ((finEntete = tampon_.find("\r\n\r\n")) == std::string::npos) {
      if (!recevoir(echeance)) { return Issue::Coupee; }
    }
    const std::string entete = tampon_.substr(0, finEntete);
    tampon_.erase(0, finEntete + 4);
    if (!entete.starts_with("HTTP/1.1 200")) { return Issue::Refusee; }
    std::string fin;  // the body's last bytes
    const auto garder = [&](std::string_view octets) {
      fin += octets.substr(octets.size() > 8 ? octets.size() - 8 : 0);
      if (fin.size() > 8) { fin.erase(0, fin.size() - 8); }
    };
    if (const auto l = entete.find("\r\nContent-Length: "); l != std::string::npos) {
      std::size_t reste = std::stoul(entete.substr(l + 18));
      while (true) {
        const std::size_t pris = std::min(reste, tampon_.size());
        garder(std::string_view(tampon_).substr(0, pris));
        tampon_.erase(0, pris);
        reste -= pris;
        if (reste == 0) { break; }
        if (!recevoir(echeance)) { return Issue::Coupee; }
      }
    } else {
      while (true) {
        std::size_t finLigne;
        while ((finLigne = tampon_.find("\r\n")) == std::string::npos) {
          if (!recevoir(echeance)) { return Issue::Coupee; }
        }
        std::size_t reste = std::stoul(tampon_.substr(0, finLigne), nullptr, 16);
        tampon_.erase(0, finLigne + 2);
        if (reste == 0) { break; }
        reste += 2;  // the chunk's own line end
        while (reste > 0) {
          if (tampon_.empty() && !recevoir(echeance)) { return Issue::Coupee; }
          const std::size_t pris = std::min(reste, tampon_.size());
          if (reste > 2) { garder(std::string_view(tampon_).substr(0, std::min(pris, reste - 2))); }
          tampon_.erase(0, pris);
          reste -= pris;
        }
      }
    }
    return fin.ends_with("]}\n") ? Issue::Entiere : Issue::Coupee;
  }

  int fd_;
  std::string tampon_{};
};

struct Bilan {
  std::uint64_t croissance = 0;  // the resident memory's peak over what it was before the clients
  int entieres = 0, refusees = 0, coupees = 0;
};

// `clients` threads, each on one of the accounts in turn, asking for its list again as soon as
// the last answer ended, for 6 s; an answer begun by then is read to its end. Sixty readers sharing
// the loopback take longer than that over one 62 MB list each.
Bilan Lire(Lancement& l, const std::vector<EnTetesHTTP>& sessions, int clients) {
  std::this_thread::sleep_for(500ms);
  const std::uint64_t avant = Memoire(l.Processus().Pid(), "VmRSS:");
  const auto derniere = Horloge::now() + 6s, echeance = derniere + 90s;
  std::atomic<int> entieres{0}, refusees{0}, coupees{0}, enCours{clients};
  std::vector<std::thread> fils;
  for (int c = 0; c < clients; ++c) {
    const std::string requete = RequeteDesCartes(sessions[static_cast<std::size_t>(c) % sessions.size()]);
    fils.emplace_back([&, requete] {
      while (Horloge::now() < derniere) {
        switch (Lecture::Lire(l.Port(), requete, echeance)) {
          case Lecture::Issue::Entiere: ++entieres; break;
          case Lecture::Issue::Refusee:
            ++refusees;
            std::this_thread::sleep_for(20ms);  // not a loop of refusals that only measures them
            break;
          case Lecture::Issue::Coupee: ++coupees; break;
        }
      }
      --enCours;
    });
  }
  std::uint64_t pic = avant;
  while (enCours > 0) {
    pic = std::max(pic, Memoire(l.Processus().Pid(), "VmRSS:"));
    std::this_thread::sleep_for(50ms);
  }
  for (std::thread& f : fils) { f.join(); }
  return {pic > avant ? pic - avant : 0, entieres.load(), refusees.load(), coupees.load()};
}

class LecteursDeListesLongues : public ::testing::TestWithParam<bool> {};

TEST_P(LecteursDeListesLongues, LaMemoireCroitDUnePageParReponseEtDesListesSontServiesEntieres) {
  std::unique_ptr<pgtest::BaseDeTest> base;
  // Sixty workers whatever the machine: 60 answers are made at once on two CPUs too.
  std::vector<std::string> env = {std::string(kAllocateurSansReserve), "VELKOR_API_FILS_TRAVAIL=60"};
  if (GetParam()) {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
    env.push_back("DATABASE_URL=" + base->Conninfo());
  }
  Lancement l(env);
  ASSERT_TRUE(l.Ecoute());
  std::vector<EnTetesHTTP> sessions;
  for (int i = 0; i < kComptes; ++i) {
    sessions.push_back(l.Inscrire(fmt::format("lecteur{}@exemple.fr", i)));
    RemplirLesCartes(l, sessions.back(), kCartesParCompte);
  }
  ASSERT_FALSE(HasFailure());
  const ReponseHTTP une = l.Envoyer("GET", "/v0/cartes", sessions[0], {}, 120s);
  ASSERT_EQ(une.Statut, 200);
  ASSERT_GT(une.Corps.size(), 60'000'000u);

  struct Cas {
    int clients;
    std::uint64_t borne;
  };
  for (const Cas& c : {Cas{8, 128 * kMio}, Cas{60, 256 * kMio}}) {
    SCOPED_TRACE(c.clients);
    const Bilan b = Lire(l, sessions, c.clients);
    EXPECT_TRUE(soutien::kSousASan || b.croissance < c.borne)
        << "memory grew by " << b.croissance / kMio << " MiB; " << b.entieres << " lists served whole, " << b.refusees
        << " refused, " << b.coupees << " cut";
    EXPECT_GT(b.entieres, 0) << b.refusees << " refused, " << b.coupees << " cut";
  }
}

INSTANTIATE_TEST_SUITE_P(Executable, LecteursDeListesLongues, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pg" : "Memoire"; });

}  // namespace
}  // namespace executable
