// Server processes over one database and one S3-compatible store, behind a relay that sends each
// new connection to the next process in turn: a member's journey answers as it does with a single
// process, and a replayed sign-in callback is refused whichever process receives it.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <boost/url.hpp>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plateforme/client/http_client.hpp"
#include "tests/google/fournisseur_local.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/pair_node.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;
using soutien::ReponseHTTP;

// Given to the servers as the application's origin and expected at the head of their redirects.
// The tests compare these addresses without fetching them.
constexpr std::string_view kApp = "https://app.velkor.test";
constexpr std::string_view kClientGoogle = "client-velkor";

// Listens on 127.0.0.1 and joins each accepted connection to the next target, in turn; one thread
// per connection copies the bytes both ways until either side closes.
class RelaisTournant {
 public:
  // The targets need not be listening yet: they are dialled only when a connection arrives. SetUp
  // depends on this, since the servers must be told the relay's port before they start.
  explicit RelaisTournant(std::vector<unsigned short> cibles) : cibles_(std::move(cibles)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int oui = 1;
    ::setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
    // Port 0 lets the kernel choose a free port, which is read back once the socket is bound.
    sockaddr_in a = adresse(0);
    if (::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ecoute_, 64) != 0) {
      throw std::runtime_error("relais : écoute impossible");
    }
    socklen_t n = sizeof a;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket listens and port_ is set, because the thread uses the object's
    // members from its first step.
    accueil_ = std::thread([this] { accepter(); });
  }
  // The accepting thread is joined first, so no relaying thread can be added while the others are
  // collected. The threads look at arret_ at least every 50 ms when idle, which bounds the wait.
  ~RelaisTournant() {
    arret_ = true;
    accueil_.join();
    std::vector<std::thread> fils;
    {
      std::lock_guard v(mu_);
      // Taken out under the lock and joined outside it, so the lock is not held during the waits.
      fils.swap(fils_);
    }
    for (std::thread& f : fils) { f.join(); }
    ::close(ecoute_);
  }
  // The running threads hold a pointer to this object, so it must not be copied.
  RelaisTournant(const RelaisTournant&) = delete;
  RelaisTournant& operator=(const RelaisTournant&) = delete;

  unsigned short Port() const { return port_; }
  // The target each connection went to, by its index, in the order the connections came.
  std::vector<std::size_t> Aiguillages() {
    // The accepting thread may be appending at this moment. The caller gets a copy it can read
    // without the lock.
    std::lock_guard v(mu_);
    return aiguillages_;
  }

 private:
  // Always a loopback address, with address and port in network byte order as the socket calls
  // require.
  static sockaddr_in adresse(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }
  void accepter() {
    // Only the accepting thread touches this counter, so it needs no lock.
    std::size_t suivant = 0;
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      // The short time-out brings the loop back to arret_. A plain blocking accept would keep the
      // destructor waiting for a connection that may never come.
      if (::poll(&p, 1, 50) <= 0) { continue; }
      const int client = ::accept(ecoute_, nullptr, nullptr);
      if (client < 0) { continue; }
      // With two targets, connections go to 0, 1, 0, 1 and so on. The turn is used up even if the
      // target then refuses the connection.
      const std::size_t i = suivant++ % cibles_.size();
      const int serveur = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = adresse(cibles_[i]);
      // When the target can't be reached the client is simply cut off, and the connection does not
      // appear in Aiguillages.
      if (::connect(serveur, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(serveur);
        ::close(client);
        continue;
      }
      // The choice is recorded before the relaying thread exists, so once a client has an answer
      // its connection is already in the list. The tests that count connections depend on it.
      std::lock_guard v(mu_);
      aiguillages_.push_back(i);
      fils_.emplace_back([this, client, serveur] { relayer(client, serveur); });
    }
  }
  // Owns both sockets from here on and closes them when it ends. One thread serves both
  // directions, so a single buffer is enough.
  void relayer(int client, int serveur) {
    char tampon[16384];
    bool ouvert = true;
    while (ouvert && !arret_) {
      pollfd p[2] = {{client, POLLIN, 0}, {serveur, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) { continue; }
      for (int k = 0; k < 2 && ouvert; ++k) {
        // A hang-up or an error is also passed to recv, whose result then ends the loop. Testing
        // POLLIN alone could leave a closed connection spinning.
        if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) { continue; }
        const ssize_t lus = ::recv(p[k].fd, tampon, sizeof tampon, 0);
        // Zero means that side closed and a negative value that it failed. Either way both sockets
        // are closed, so there is no half-open state.
        if (lus <= 0) {
          ouvert = false;
          break;
        }
        const int vers = k == 0 ? serveur : client;
        // send may take only part of the data: of 16384 bytes read, a first call could take 10000,
        // and the next starts at the remaining 6384.
        for (ssize_t ecrits = 0; ecrits < lus;) {
          // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the
          // whole test process.
          const ssize_t e = ::send(vers, tampon + ecrits, static_cast<std::size_t>(lus - ecrits), MSG_NOSIGNAL);
          if (e <= 0) {
            ouvert = false;
            break;
          }
          ecrits += e;
        }
      }
    }
    ::close(client);
    ::close(serveur);
  }

  // Not changed after construction, so the accepting thread reads it without the lock.
  std::vector<unsigned short> cibles_;
  int ecoute_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> arret_{false};
  // Guards aiguillages_ and fils_, which the accepting thread fills while tests or the destructor
  // read them.
  std::mutex mu_{};
  std::vector<std::size_t> aiguillages_{};
  std::vector<std::thread> fils_{};
  std::thread accueil_{};
};

// A browser in front of the relay: every request on a new connection, so consecutive requests go
// to different processes; the cookies it was given go back with each one.
class Navigateur {
 public:
  explicit Navigateur(unsigned short port) : port_(port) {}

  // Sends the stored cookies, then applies the Set-Cookie headers of the answer. A request that
  // gets no answer is recorded as a failure and gives an empty response, so callers can go on to
  // their own checks.
  ReponseHTTP Envoyer(std::string_view methode, std::string_view cible, std::string_view corps = {}) {
    soutien::EnTetesHTTP entetes;
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    std::string cookies;
    // Builds one header value of the form "a=1; b=2".
    for (const auto& [nom, valeur] : cookies_) { cookies += (cookies.empty() ? "" : "; ") + nom + "=" + valeur; }
    if (!cookies.empty()) { entetes.emplace_back("Cookie", cookies); }
    soutien::ClientHTTP c(port_, 30s);
    auto r = c.Envoyer(methode, cible, entetes, corps);
    EXPECT_TRUE(r) << methode << " " << cible << " : " << (r ? "" : r.error());
    if (!r) { return {}; }
    for (const std::string& sc : r->Valeurs("Set-Cookie")) {
      // For "velkor_session=abc; Path=/", egal is 14 and fin is 18, so the value has 18 - 14 - 1 =
      // 3 characters. Without a semicolon the length is huge and substr stops at the end of the
      // text.
      const auto egal = sc.find('='), fin = sc.find(';');
      const std::string nom = sc.substr(0, egal), valeur = sc.substr(egal + 1, fin - egal - 1);
      // An empty value or Max-Age=0 is how a server deletes a cookie. Other attributes are
      // ignored, so a stored cookie goes with every later request whatever its path.
      if (valeur.empty() || sc.find("Max-Age=0") != std::string::npos) {
        cookies_.erase(nom);
      } else {
        cookies_[nom] = valeur;
      }
    }
    return *r;
  }
  // Returns nothing for a cookie never given or since deleted, which lets a test check that a
  // sign-out removed it.
  std::optional<std::string> Cookie(const std::string& nom) const {
    auto it = cookies_.find(nom);
    if (it == cookies_.end()) { return std::nullopt; }
    return it->second;
  }
  // Lets a test hand one browser's cookie to another, as the replayed callbacks need.
  void PoserCookie(const std::string& nom, std::string valeur) { cookies_[nom] = std::move(valeur); }

 private:
  unsigned short port_;
  std::map<std::string, std::string> cookies_{};
};

// Text that is not JSON is recorded as a failure and gives a null value, on which a caller's at()
// throws.
json::value Json(const ReponseHTTP& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.Corps, ec);
  EXPECT_FALSE(ec) << r.Corps;
  return v;
}

// Accepts relative addresses as well as absolute ones. A missing parameter reads as an empty
// string through operator[].
std::map<std::string, std::string> Parametres(std::string_view adresse) {
  std::map<std::string, std::string> p;
  auto u = boost::urls::parse_uri_reference(adresse);
  if (!u) { return p; }
  for (auto param : u->params()) { p[std::string(param.key)] = std::string(param.value); }
  return p;
}

// The path and query of an absolute address, and its port: what a client on 127.0.0.1 asks.
std::pair<unsigned short, std::string> Cible(std::string_view adresse) {
  auto u = boost::urls::parse_uri(adresse);
  EXPECT_TRUE(u) << adresse;
  if (!u) { return {0, ""}; }
  return {static_cast<unsigned short>(u->port_number()), std::string(u->encoded_resource())};
}

// The outside peers every process shares, started once for the suite.
struct Pairs {
  fs::path dossier{};
  // These pointers stay null until all the peers have started, so SetUp looks at erreur_ before
  // using them.
  std::unique_ptr<PairNode> s3{}, smtp{};
  std::unique_ptr<FournisseurLocal> google{};
  fs::path Journal() const { return dossier / "courrier.jsonl"; }
};

// The parameter is the number of server processes behind the relay. The outside peers last for the
// whole suite, while each test has its own database, relay and processes.
class ServeursDerriereUnRelais : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    pairs_ = new Pairs;
    // The process id keeps two runs on the same machine out of each other's directory.
    pairs_->dossier = fs::temp_directory_path() / ("velkor-grappe-" + std::to_string(::getpid()));
    fs::create_directories(pairs_->dossier / "s3");
    auto s3 = PairNode::Demarrer("s3.js", {"0", (pairs_->dossier / "s3").string()});
    auto smtp = PairNode::Demarrer("smtp.js", {"--port", "0", "--utilisateur", "relais", "--motdepasse",
                                               "mdp-du-relais", "--journal", pairs_->Journal().string()});
    auto google = FournisseurLocal::Demarrer();
    // Gathers the error of each peer that failed, so one run reports them all instead of the
    // first.
    for (const auto* e : {s3 ? nullptr : &s3.error(), smtp ? nullptr : &smtp.error(),
                          google ? nullptr : &google.error()}) {
      if (e != nullptr) { erreur_ += *e + "\n"; }
    }
    // On this path the peers that did start are still held by the locals above and are destroyed
    // on return.
    if (!erreur_.empty()) { return; }
    pairs_->s3 = std::move(*s3);
    pairs_->smtp = std::move(*smtp);
    pairs_->google = std::move(*google);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(pairs_->dossier, ec);
    delete pairs_;
    pairs_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(erreur_.empty()) << erreur_;
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
    pairs_->google->Controler("reinitialiser");
    // The order matters: server ports are picked first because the relay needs its targets, then
    // the relay opens because its own port goes into each server's environment, and the servers
    // start last.
    std::vector<unsigned short> ports;
    for (int i = 0; i < GetParam(); ++i) { ports.push_back(soutien::PortLibre()); }
    relais_ = std::make_unique<RelaisTournant>(ports);
    for (unsigned short port : ports) {
      serveurs_.push_back(std::make_unique<soutien::Processus>(VELKOR_BINAIRE, environnement(port)));
      auto lignes = soutien::SansPrefixe(serveurs_.back()->LignesJusqua("velkor-api sur", 60s));
      // Checks that Google sign-in is on before going further. Without it the tests would fail
      // later, in the middle of a flow, with a less telling message.
      ASSERT_TRUE(std::find(lignes.begin(), lignes.end(), "porte Google (OIDC) active") != lignes.end())
          << fmt::format("{}", fmt::join(lignes, "\n"));
      // A status of -1 means the process is still running.
      ASSERT_EQ(serveurs_.back()->Statut(0ms), -1) << fmt::format("{}", fmt::join(lignes, "\n"));
      // Connects straight to the process and not through the relay, so the turns start at 0 when
      // the test begins.
      soutien::ConnecterAuServeur(port, 10s);
    }
    // The journal covers the whole suite. dejaRecus_ is still 0 here, so Recus returns the full
    // list; if it holds 3 messages, later calls skip those 3.
    dejaRecus_ = Recus().size();
  }

  // The processes differ only by their listening address. The public origin and the Google return
  // address are the relay's, so a browser sent back from the provider may land on either process.
  std::vector<std::string> environnement(unsigned short port) const {
    const std::string relais = "http://127.0.0.1:" + std::to_string(relais_->Port());
    return {"DATABASE_URL=" + base_->Conninfo(),
            "VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port),
            "VELKOR_API_COOKIE_SECURE=false",
            "VELKOR_API_APP_ORIGIN=" + std::string(kApp),
            "VELKOR_API_ORIGINE_PUBLIQUE=" + relais,
            "MINIO_ENDPOINT=http://127.0.0.1:" + std::to_string(pairs_->s3->Port()),
            "MINIO_ACCESS_KEY=S3RVER",
            "MINIO_SECRET_KEY=S3RVER",
            "VELKOR_MAIL_HOTE=localhost",
            "VELKOR_MAIL_PORT=" + std::to_string(pairs_->smtp->Port()),
            "VELKOR_MAIL_UTILISATEUR=relais",
            "VELKOR_MAIL_MOTDEPASSE=mdp-du-relais",
            "VELKOR_MAIL_EXPEDITEUR=Velkor <no-reply@velkor.test>",
            "GOOGLE_CLIENT_ID=" + std::string(kClientGoogle),
            "GOOGLE_CLIENT_SECRET=secret",
            "GOOGLE_REDIRECT_URL=" + relais + "/v0/auth/google/callback",
            "GOOGLE_DISCOVERY_URL=" + pairs_->google->Decouverte()};
  }

  Navigateur NouveauNavigateur() const { return Navigateur(relais_->Port()); }

  // The raw messages the SMTP peer received since the test began.
  std::vector<std::string> Recus() const {
    // Reads the journal from the start at each call, as the SMTP peer may have added to it in the
    // meantime.
    std::vector<std::string> recus;
    std::ifstream f(pairs_->Journal());
    for (std::string ligne; std::getline(f, ligne);) {
      recus.emplace_back(json::parse(ligne).at("donnees").as_string());
    }
    // The min keeps the range valid if the journal holds fewer lines than were counted at the
    // start.
    recus.erase(recus.begin(), recus.begin() + static_cast<std::ptrdiff_t>(std::min(dejaRecus_, recus.size())));
    return recus;
  }
  // The verification link of the next message, waiting a bounded time for it.
  std::string lienRecu() {
    // The mail may arrive after the API has answered, hence the polling. A message without the
    // expected link ends the wait at once, as waiting longer would not change it.
    for (auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;) {
      auto recus = Recus();
      if (recus.empty()) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      const std::string& d = recus.back();
      const auto de = d.find("/v0/auth/verification-email?jeton=");
      if (de == std::string::npos) { break; }
      // Cut from the path onwards, without the origin, so the result can be passed to
      // Navigateur::Envoyer as it is.
      return d.substr(de, d.find("\r\n", de) - de);
    }
    ADD_FAILURE() << "aucun lien de vérification reçu";
    return {};
  }

  // The start of a Google sign-in, then the browser at the provider, sent back with a code.
  struct FluxGoogle {
    // All that a callback needs: the browser's cookie, the state and the code. As a plain value it
    // can be sent several times, which is how the replay tests work.
    std::string cookie{}, etat{}, code{};
  };
  FluxGoogle commencerGoogle(Navigateur& n) {
    FluxGoogle f;
    // The return path asked for here is the /videos seen in the redirect after a successful
    // sign-in.
    ReponseHTTP r = n.Envoyer("GET", "/v0/auth/google?retour=%2Fvideos");
    EXPECT_EQ(r.Statut, 302) << r.Corps;
    f.cookie = n.Cookie("velkor_oidc").value_or("");
    // Goes to the provider directly, so starting a flow takes just one turn of the relay. The
    // provider's redirect is read and not followed.
    auto chez = http_.Get(Contexte{}, r.EnTete("Location"));
    EXPECT_TRUE(chez) << (chez ? "" : chez.error().Message());
    // The flow comes back with an empty code, which the tests check before using it.
    if (!chez) { return f; }
    auto p = Parametres(chez->EnTete("Location"));
    f.etat = p["state"];
    f.code = p["code"];
    return f;
  }
  // What the provider's next token says.
  void prochaineIdentite(std::string sub, std::string email) {
    // Has to be set before the callback is sent, since that is when a server exchanges the code
    // and receives the token.
    pairs_->google->Controler("prochain", {{"claims", json::object{{"sub", sub}, {"email", email},
                                                                 {"email_verified", true}, {"name", "Ana López"},
                                                                 {"given_name", "Ana"}}}});
  }
  // The callback as the browser sends it, from a browser that holds only that flow's cookie.
  std::pair<ReponseHTTP, Navigateur> rappeler(const FluxGoogle& f) {
    // A new browser each time, so a session opened by an earlier callback can't hide the refusal
    // of a later one.
    Navigateur n = NouveauNavigateur();
    n.PoserCookie("velkor_oidc", f.cookie);
    ReponseHTTP r = n.Envoyer("GET", "/v0/auth/google/callback?state=" + f.etat + "&code=" + f.code);
    // The browser is returned too, because the session cookie it received, or did not, is part of
    // the result.
    return {r, std::move(n)};
  }

  // A working copy reserved, put straight into the store, confirmed, then read back from the
  // address the API signs.
  void deposerEtRelire(Navigateur& n, const std::string& video) {
    // The explicit length 12 keeps the leading zero bytes, at which a C string would stop. The
    // literal is split because the f of ftyp is a hexadecimal digit and would be read as part of
    // \x18. The total of 12 + 20000 = 20012 bytes is the size declared in the request below.
    const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(20000, 'v');
    ReponseHTTP r = n.Envoyer("POST", "/v0/videos/" + video + "/depot",
                              R"({"type_contenu":"video/mp4","taille_octets":20012})");
    ASSERT_EQ(r.Statut, 200) << r.Corps;
    auto [portDepot, depot] = Cible(Json(r).at("url").as_string());
    // The bytes must go to the store itself and not through the API.
    ASSERT_EQ(portDepot, pairs_->s3->Port());
    // Sent directly to the store, so it takes no turn of the relay. The Host header names the
    // address's own host and port, which an S3 signature covers.
    auto envoi = soutien::ClientHTTP(portDepot, 10s).Envoyer(
        "PUT", depot, {{"Host", "127.0.0.1:" + std::to_string(portDepot)}, {"Content-Type", "video/mp4"}}, octets);
    ASSERT_TRUE(envoi) << envoi.error();
    ASSERT_EQ(envoi->Statut, 200) << envoi->Corps;

    r = n.Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer");
    ASSERT_EQ(r.Statut, 200) << r.Corps;
    EXPECT_EQ(Json(r).at("stockage").at("etat"), "depose");
    r = n.Envoyer("GET", "/v0/videos/" + video + "/lecture");
    ASSERT_EQ(r.Statut, 200) << r.Corps;
    auto [portLecture, lecture] = Cible(Json(r).at("url").as_string());
    auto lu = soutien::ClientHTTP(portLecture, 10s).Envoyer(
        "GET", lecture, {{"Host", "127.0.0.1:" + std::to_string(portLecture)}});
    ASSERT_TRUE(lu) << lu.error();
    EXPECT_EQ(lu->Statut, 200);
    // The whole content is compared, including the zero bytes at its start.
    EXPECT_EQ(lu->Corps, octets);
  }

  // Gives the new video's id, or an empty string after recording a failure. It returns a value, so
  // it cannot use the ASSERT macros, and callers check the id where they need it.
  std::string poserVideo(Navigateur& n, std::string_view titre) {
    ReponseHTTP r =
        n.Envoyer("POST", "/v0/videos", json::serialize(json::object{{"titre", titre}, {"source", "fichier"}}));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return r.Statut == 201 ? std::string(Json(r).at("id").as_string()) : std::string();
  }

  // Declared before the processes, so it is destroyed after them.
  std::unique_ptr<RelaisTournant> relais_{};

 private:
  static inline Pairs* pairs_ = nullptr;
  static inline std::string erreur_{};
  std::unique_ptr<pgtest::BaseDeTest> base_{};
  std::vector<std::unique_ptr<soutien::Processus>> serveurs_{};  // stopped before the base goes
  // Messages already in the journal when the test began, which Recus leaves out.
  std::size_t dejaRecus_ = 0;
  plateforme::ClientHttp http_{{.DelaiConnexion = 2s, .DelaiTotal = 5s}};
};

TEST_P(ServeursDerriereUnRelais, UnRappelGoogleRejoueEstRefuseParChaqueServeur) {
  prochaineIdentite("g-rejoue", "rejoue@exemple.fr");
  Navigateur n = NouveauNavigateur();
  const FluxGoogle f = commencerGoogle(n);
  ASSERT_FALSE(f.code.empty());

  // Taken after the flow has started, so that only the callbacks are counted from here.
  const std::size_t avant = relais_->Aiguillages().size();
  std::vector<std::string> issues, sessions;
  for (int i = 0; i < 3; ++i) {
    auto [r, apres] = rappeler(f);
    EXPECT_EQ(r.Statut, 302) << r.Corps;
    issues.push_back(r.EnTete("Location"));
    sessions.push_back(apres.Cookie("velkor_session").value_or(""));
  }
  // The first callback uses up the flow; each later one is turned away with the same error,
  // whichever process receives it.
  EXPECT_EQ(issues, (std::vector<std::string>{std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter",
                                              std::string(kApp) + "/?connexion_erreur=etat_invalide",
                                              std::string(kApp) + "/?connexion_erreur=etat_invalide"}));
  EXPECT_FALSE(sessions[0].empty());
  EXPECT_EQ(sessions[1], "");
  EXPECT_EQ(sessions[2], "");
  // The three callbacks went to the processes in turn: with two, the replays reached both.
  const auto aiguillages = relais_->Aiguillages();
  ASSERT_EQ(aiguillages.size(), avant + 3);
  // With two processes, starting the flow took turn 0, so the callbacks land on 1, 0 and 1: the
  // first replay meets the other process and the second meets the one that accepted the sign-in.
  if (GetParam() > 1) {
    EXPECT_NE(aiguillages[avant], aiguillages[avant + 1]);
    EXPECT_NE(aiguillages[avant + 1], aiguillages[avant + 2]);
  }

  Navigateur connecte = NouveauNavigateur();
  // With two processes this request falls to the one that did not open the session, so the session
  // must be known to both.
  connecte.PoserCookie("velkor_session", sessions[0]);
  ReponseHTTP liste = connecte.Envoyer("GET", "/v0/auth/sessions");
  ASSERT_EQ(liste.Statut, 200) << liste.Corps;
  // A single session shows that the refused replays left none behind in the account.
  EXPECT_EQ(Json(liste).at("sessions").as_array().size(), 1u);
}

TEST_P(ServeursDerriereUnRelais, DesRappelsSimultanesNOuvrentQuUneSession) {
  prochaineIdentite("g-ensemble", "ensemble@exemple.fr");
  Navigateur n = NouveauNavigateur();
  const FluxGoogle f = commencerGoogle(n);
  ASSERT_FALSE(f.code.empty());
  constexpr int kFils = 6;
  // Holds each thread until all six are ready, so the callbacks leave as close together as
  // possible. With two processes each receives three of them.
  std::latch depart(kFils);
  // Sized beforehand, so each thread writes only its own element and no lock is needed.
  std::vector<std::string> issues(kFils), sessions(kFils);
  std::vector<std::thread> fils;
  for (int i = 0; i < kFils; ++i) {
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      auto [r, apres] = rappeler(f);
      issues[i] = r.EnTete("Location");
      sessions[i] = apres.Cookie("velkor_session").value_or("");
    });
  }
  for (std::thread& t : fils) { t.join(); }
  const std::string ok = std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter";
  // Which callback wins is not fixed, so the outcomes are counted rather than compared by
  // position.
  EXPECT_EQ(std::count(issues.begin(), issues.end(), ok), 1) << fmt::format("{}", fmt::join(issues, "\n"));
  EXPECT_EQ(std::count(issues.begin(), issues.end(), std::string(kApp) + "/?connexion_erreur=etat_invalide"),
            kFils - 1);
  EXPECT_EQ(std::count(sessions.begin(), sessions.end(), std::string()), kFils - 1);
}

// A member's journey, each request landing on the next process. Spaces, announcements and ticketing
// join it here once they are served: each new step sits after the gallery, on the same browser.
TEST_P(ServeursDerriereUnRelais, UnParcoursDeMembreRepondCommeSurUnSeulServeur) {
  // Sign-up, the session read back, sign-out, sign-in.
  Navigateur ana = NouveauNavigateur();
  ReponseHTTP r = ana.Envoyer("POST", "/v0/auth/inscription",
                              R"({"email":"ana@exemple.fr","mot_de_passe":"motdepasse","prenom":"Ana",)"
                              R"("attestation_18":true,"conditions_version":"2026-12"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  // Kept to check that the account read back, by the other process when there are two, has exactly
  // the same text.
  const std::string fiche = r.Corps;
  r = ana.Envoyer("GET", "/v0/auth/moi");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, fiche);
  EXPECT_EQ(ana.Envoyer("POST", "/v0/auth/deconnexion").Statut, 200);
  EXPECT_FALSE(ana.Cookie("velkor_session"));
  // The browser has dropped its cookie by now, so this request goes out without a session.
  EXPECT_EQ(ana.Envoyer("GET", "/v0/auth/moi").Statut, 401);
  r = ana.Envoyer("POST", "/v0/auth/connexion", R"({"email":"ana@exemple.fr","mot_de_passe":"motdepasse"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(ana.Envoyer("GET", "/v0/auth/moi").Statut, 200);
  // Sent from a separate browser, so the failed attempt cannot touch the session ana has just
  // opened.
  ReponseHTTP mauvais = NouveauNavigateur().Envoyer("POST", "/v0/auth/connexion",
                                                    R"({"email":"ana@exemple.fr","mot_de_passe":"autre"})");
  EXPECT_EQ(mauvais.Statut, 401);

  // E-mail verification: the link mailed by one process is honoured once, by whichever follows it.
  r = ana.Envoyer("POST", "/v0/auth/moi/verification-email");
  ASSERT_EQ(r.Statut, 202) << r.Corps;
  const std::string lien = lienRecu();
  ASSERT_FALSE(lien.empty());
  // The same link is followed twice from browsers without a session: the first visit verifies the
  // address, the second finds the link used up.
  for (std::string_view issue : {"verifie", "lien_expire"}) {
    ReponseHTTP suivi = NouveauNavigateur().Envoyer("GET", lien);
    EXPECT_EQ(suivi.Statut, 302);
    EXPECT_EQ(suivi.EnTete("Location"), std::string(kApp) + "/compte?verification=" + std::string(issue));
  }
  r = ana.Envoyer("GET", "/v0/auth/moi");
  EXPECT_EQ(Json(r).at("email_verifie"), true) << r.Corps;

  // Google sign-in: a new identity opens its account; the same callback again opens nothing.
  prochaineIdentite("g-ana", "ana.google@exemple.fr");
  // A browser apart from ana's, with another address, so this sign-in creates a second account and
  // leaves hers signed in.
  Navigateur parGoogle = NouveauNavigateur();
  const FluxGoogle f = commencerGoogle(parGoogle);
  auto [premier, connecte] = rappeler(f);
  EXPECT_EQ(premier.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter");
  ASSERT_TRUE(connecte.Cookie("velkor_session"));
  auto [rejoue, refuse] = rappeler(f);
  EXPECT_EQ(rejoue.EnTete("Location"), std::string(kApp) + "/?connexion_erreur=etat_invalide");
  EXPECT_FALSE(refuse.Cookie("velkor_session"));
  r = connecte.Envoyer("GET", "/v0/auth/moi");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(Json(r).at("email"), "ana.google@exemple.fr");

  // A video and its working copy, deposited through one process, confirmed and read through others.
  const std::string cours = poserVideo(ana, "Cours du jeudi");
  ASSERT_FALSE(cours.empty());
  // An ASSERT inside the helper only leaves the helper. This wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(deposerEtRelire(ana, cours));

  // The notebook: a teacher, and the sheet of the video naming them.
  r = ana.Envoyer("POST", "/v0/profs", R"({"nom":"Élodie Martin"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string prof(Json(r).at("id").as_string());
  r = ana.Envoyer("PUT", "/v0/videos/" + cours + "/qualification",
                  json::serialize(json::object{{"prof_ids", json::array{prof}}, {"niveau", "avance"},
                                               {"etiquettes", json::array{"salsa"}}}));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Kept so that the next reading can be compared with it character by character.
  const std::string feuille = r.Corps;
  EXPECT_EQ(ana.Envoyer("GET", "/v0/videos/" + cours + "/qualification").Corps, feuille);
  r = ana.Envoyer("GET", "/v0/profs");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_NE(r.Corps.find("Élodie Martin"), std::string::npos) << r.Corps;

  // The gallery, two by two: the cursor drawn by one process is read by the other.
  const std::vector<std::string> autres{poserVideo(ana, "Stage"), poserVideo(ana, "Soirée")};
  std::vector<std::string> vues;
  r = ana.Envoyer("GET", "/v0/videos?limite=2");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  json::object page = Json(r).as_object();
  ASSERT_EQ(page.at("videos").as_array().size(), 2u);
  ASSERT_TRUE(page.at("curseur_avant").is_string()) << r.Corps;
  for (const auto& v : page.at("videos").as_array()) { vues.emplace_back(v.at("id").as_string()); }
  r = ana.Envoyer("GET", "/v0/videos?limite=2&curseur=" + std::string(page.at("curseur_avant").as_string()));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  page = Json(r).as_object();
  ASSERT_EQ(page.at("videos").as_array().size(), 1u) << r.Corps;
  // A null cursor marks the last page.
  EXPECT_TRUE(page.at("curseur_avant").is_null());
  vues.emplace_back(page.at("videos").as_array()[0].at("id").as_string());
  std::vector<std::string> attendues{cours, autres[0], autres[1]};
  // Both lists are sorted first, so this checks that paging shows each video once, with none lost
  // or repeated, and says nothing about the order.
  std::sort(vues.begin(), vues.end());
  std::sort(attendues.begin(), attendues.end());
  EXPECT_EQ(vues, attendues);
  r = ana.Envoyer("GET", "/v0/videos?niveau=avance");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Only the course was given this level, so the filter must leave out the other two.
  ASSERT_EQ(Json(r).at("videos").as_array().size(), 1u) << r.Corps;
  EXPECT_EQ(Json(r).at("videos").as_array()[0].at("id").as_string(), cours);

  // Every process took part.
  auto aiguillages = relais_->Aiguillages();
  // The journey makes 28 requests through the relay, 14 for each of two processes. Transfers with
  // the store go around it and don't count. Removing many steps could bring a process under the
  // bound of 10.
  for (int i = 0; i < GetParam(); ++i) {
    EXPECT_GE(std::count(aiguillages.begin(), aiguillages.end(), static_cast<std::size_t>(i)), 10) << i;
  }
}

// The bound on zones a day is counted in the database: the writes of one account, spread over the
// processes, are refused past it whichever process takes the next one.
TEST_P(ServeursDerriereUnRelais, LaBorneDUnCompteVautPourTousLesServeurs) {
  Navigateur ana = NouveauNavigateur();
  ReponseHTTP r = ana.Envoyer("POST", "/v0/auth/inscription",
                              R"({"email":"ana@exemple.fr","mot_de_passe":"motdepasse","prenom":"Ana",)"
                              R"("attestation_18":true,"conditions_version":"2026-12"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  // All twenty are accepted, which brings the account exactly to its bound.
  for (int i = 0; i < 20; ++i) {
    r = ana.Envoyer("POST", "/v0/zones", fmt::format(R"({{"nom":"Zone {}"}})", i));
    ASSERT_EQ(r.Statut, 201) << i << " " << r.Corps;
  }
  // One request too many for each process. With two, turn 0 was the sign-up and turns 1 to 20 the
  // zones, so these land on 1 and 0 and both must refuse.
  for (int i = 0; i < GetParam(); ++i) {
    r = ana.Envoyer("POST", "/v0/zones", R"({"nom":"Zone de trop"})");
    EXPECT_EQ(r.Statut, 429) << r.Corps;
    // The refusal also has to tell the client when to try again.
    EXPECT_FALSE(r.EnTete("Retry-After").empty());
  }
  r = ana.Envoyer("GET", "/v0/zones");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // A refused zone must not have been stored either.
  EXPECT_EQ(r.Corps.find("Zone de trop"), std::string::npos);
  auto aiguillages = relais_->Aiguillages();
  // With two processes the 24 requests split into 12 each, so both took a real share of the
  // counted writes.
  for (int i = 0; i < GetParam(); ++i) {
    EXPECT_GE(std::count(aiguillages.begin(), aiguillages.end(), static_cast<std::size_t>(i)), 10) << i;
  }
}

// Runs each test with one process, as the reference, and then with two. The suffixes are
// "1serveurs" and "2serveurs", since a parameter name may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Processus, ServeursDerriereUnRelais, ::testing::Values(1, 2),
                         [](const auto& i) { return std::to_string(i.param) + "serveurs"; });

}  // namespace
