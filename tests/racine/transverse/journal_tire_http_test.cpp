// A long list keeps the set and order it had when its answer began while its client reads slowly
// and the store changes under it: the orphan-object journal of the back office, through the whole
// route table over real sockets, on both roots.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pg_test.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

// The PostgreSQL root's database while a case runs: the journal's order can be changed there by
// SQL, which no store operation does (an entry keeps the time it was first noted).
pgtest::BaseDeTest* baseDuCas = nullptr;

Racine<Depot> RacinePgEtSaBase() {
  return {"Pg", []() -> std::expected<RacineOuverte<Depot>, std::string> {
            auto b = pgtest::NouvelleBase();
            if (!b) { return std::unexpected(b.error()); }
            std::shared_ptr<pgtest::BaseDeTest> base = std::move(*b);
            baseDuCas = base.get();
            auto depot = NewDepotPg(base->Pool());
            return RacineOuverte<Depot>{std::move(base), std::move(depot)};
          }};
}

// A client that takes its answer a little at a time: a small receive buffer, and reads of its own pace.
class LecteurLent {
 public:
  LecteurLent(unsigned short port, const std::string& requete) : fd_(soutien::SocketVers(port, 0, 4096)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::send(fd_, requete.data(), requete.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requete.size()));
  }
  ~LecteurLent() { ::close(fd_); }
  LecteurLent(const LecteurLent&) = delete;
  LecteurLent& operator=(const LecteurLent&) = delete;

  // Reads until `voulus` bytes came in all, or the server closed, or `delai` passed.
  void Lire(std::size_t voulus, std::chrono::milliseconds delai) {
    char tampon[4096];
    for (const auto fin = Horloge::now() + delai; recu_.size() < voulus && Horloge::now() < fin;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) { continue; }
      const ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
      if (n <= 0) { return; }
      recu_.append(tampon, static_cast<std::size_t>(n));
    }
  }
  const std::string& Recu() const { return recu_; }

 private:
  int fd_;
  std::string recu_{};
};

// A chunked body's text; empty when it is not one or is cut.
std::string SansMorceaux(std::string_view corps) {
  std::string texte;
  while (true) {
    const auto finLigne = corps.find("\r\n");
    if (finLigne == std::string_view::npos) { return {}; }
    const std::size_t taille = std::stoul(std::string(corps.substr(0, finLigne)), nullptr, 16);
    corps.remove_prefix(finLigne + 2);
    if (taille == 0) { return texte; }
    if (corps.size() < taille + 2) { return {}; }
    texte.append(corps.substr(0, taille));
    corps.remove_prefix(taille + 2);
  }
}

class JournalTire : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    baseDuCas = nullptr;
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.adminEmails = {"admin@exemple.fr"};
    Demarrer();
    admin = Creer("admin@exemple.fr", "Adèle", true);
  }
  void TearDown() override { baseDuCas = nullptr; }
  Compte admin{};
};

// 3,000 entries of 2 KB, a 6 MB answer: far more than the listener's window and the sockets'
// buffers, so most of it is read from the store after the changes. A quarter of the entries go
// while it is read, spread over the list; on PostgreSQL the journal's order is also turned round;
// new entries come. Every entry there throughout comes once, in the order the journal had when the
// answer began; none of the new ones comes; the body is one JSON document.
TEST_P(JournalTire, GardeLOrdreEtLEnsembleDuDebutPendantLesEcritures) {
  constexpr int kEntrees = 3000;
  const std::string motif(2000, 'm');
  std::vector<std::string> cles;
  for (int i = 0; i < kEntrees; ++i) {
    cles.push_back(fmt::format("u/c{:04}/travail.webm", i));
    ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, cles.back(), motif));
  }
  const std::vector<identite::ObjetOrphelin> auDebut = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(auDebut.size(), static_cast<std::size_t>(kEntrees));
  const std::string jeton = ConnecterDirectement(admin.ID).Jeton();

  LecteurLent lecteur(http->Port(), fmt::format("GET /v0/admin/objets-orphelins HTTP/1.1\r\nHost: x\r\n"
                                                "Cookie: velkor_session={}\r\nConnection: close\r\n\r\n",
                                                jeton));
  lecteur.Lire(64 * 1024, 5s);
  ASSERT_TRUE(lecteur.Recu().starts_with("HTTP/1.1 200")) << lecteur.Recu().substr(0, 200);

  std::set<std::string> parties;
  for (std::size_t i = 1; i < auDebut.size(); i += 4) {
    parties.insert(auDebut[i].Cle);
    ASSERT_TRUE(depot->SupprimerObjetOrphelin(ctx, auDebut[i].Cle));
  }
  if (baseDuCas != nullptr) {
    ASSERT_TRUE(baseDuCas->Pool().Executer(
        ctx, "UPDATE objet_orphelin SET cree_le = timestamptz '2100-01-01' - (cree_le - timestamptz '2000-01-01')"));
    const auto apres = depot->ObjetsOrphelins(ctx).value();
    ASSERT_FALSE(apres.empty());
    ASSERT_EQ(apres.front().Cle, auDebut.back().Cle) << "the journal's order was not turned round";
  }
  for (int i = 0; i < 20; ++i) { ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, fmt::format("u/nouveau/{}", i), "x")); }

  // The rest at a slow reader's pace at first, then whole.
  for (int i = 0; i < 10; ++i) {
    lecteur.Lire(lecteur.Recu().size() + 16 * 1024, 1s);
    std::this_thread::sleep_for(20ms);
  }
  lecteur.Lire(std::string::npos, 30s);
  const std::string& brut = lecteur.Recu();
  const auto finEntete = brut.find("\r\n\r\n");
  ASSERT_NE(finEntete, std::string::npos);
  ASSERT_NE(brut.substr(0, finEntete).find("Transfer-Encoding: chunked"), std::string::npos)
      << "a list this long is pulled";
  const std::string texte = SansMorceaux(std::string_view(brut).substr(finEntete + 4));
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(texte, ec);
  ASSERT_FALSE(ec) << "not one JSON document: " << ec.message() << " (" << texte.size() << " bytes)";

  std::vector<std::string> lues;
  for (const auto& o : v.at("objets").as_array()) { lues.emplace_back(o.at("cle").as_string()); }
  std::map<std::string, std::size_t> rang;
  for (std::size_t i = 0; i < auDebut.size(); ++i) { rang[auDebut[i].Cle] = i; }
  std::size_t restees = 0, partiesLues = 0;
  std::optional<std::size_t> precedent;
  std::set<std::string> vues;
  for (const std::string& c : lues) {
    ASSERT_TRUE(rang.contains(c)) << c << " was not in the journal when the answer began";
    EXPECT_TRUE(vues.insert(c).second) << c << " comes twice";
    if (precedent) { EXPECT_GT(rang[c], *precedent) << c << " out of the start's order"; }
    precedent = rang[c];
    if (parties.contains(c)) {
      ++partiesLues;
    } else {
      ++restees;
    }
  }
  EXPECT_EQ(restees, auDebut.size() - parties.size()) << "an entry there throughout is missing";
  // The changes came while the answer was read: the entries removed from its end are not in it.
  EXPECT_LT(partiesLues, parties.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Racines, JournalTire,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }), RacinePgEtSaBase()),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
