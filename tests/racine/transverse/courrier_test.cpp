/*
 * Exercises the transactional mailer from its environment settings up to delivery, with
 * GoogleTest. The first tests call pure functions: reading settings, extracting a bare address,
 * building the message text. The next ones send to a silent loopback socket, to show that bad
 * input is refused before any connection and that a mute relay cannot hold the caller. The
 * RelaisReel fixture then starts a Node relay as a separate process, which writes what it accepted
 * to a journal file that the tests read back. Within that fixture a relay has to be started before
 * a configuration can be built, because the port is known only then.
 */
#include "racine/transverse/courrier.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "internal/socle/contexte.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"
#include "plateforme/client/smtp.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/pair_node.hpp"

namespace {

namespace fs = std::filesystem;

// The closure owns its copy of the map, so it can outlive the argument. A name that is not in the
// map reads as an empty string, which makes an unset variable and an empty one the same thing to
// the code under test.
Environnement env(std::map<std::string, std::string> valeurs) {
  return [valeurs = std::move(valeurs)](std::string_view nom) {
    auto it = valeurs.find(std::string(nom));
    return it == valeurs.end() ? std::string() : it->second;
  };
}

// ---------------------------------------------------------------- settings and start-up

TEST(ConfigurationCourrier, SansHoteOuSansExpediteurPasDeReglages) {
  // Host and sender are both required, and a value made only of blanks counts as absent: the
  // sender "  \t " and the host " " must each give the same result as no variable at all.
  const std::map<std::string, std::string> cas[] = {
      {},
      {{"VELKOR_MAIL_HOTE", "smtp.exemple.test"}},
      {{"VELKOR_MAIL_HOTE", "smtp.exemple.test"}, {"VELKOR_MAIL_EXPEDITEUR", "  \t "}},
      {{"VELKOR_MAIL_HOTE", " "}, {"VELKOR_MAIL_EXPEDITEUR", "no-reply@velkor.test"}},
  };
  for (const auto& valeurs : cas) {
    EXPECT_FALSE(configCourrierDepuisEnv(env(valeurs)));
    // The same settings go through the start-up function, which must still hand back a usable
    // mailer: the log-only one, recognised by its concrete type.
    auto d = courrierDepuisEnv(env(valeurs));
    EXPECT_FALSE(d.courrierActif);
    EXPECT_NE(dynamic_cast<courrierJournal*>(d.courrier.get()), nullptr);
    EXPECT_EQ(d.ligne,
              "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes");
  }
}

// Blanks around a user name or password may belong to the credential, so those two values must
// come through untouched while the others are trimmed. The port " " trims to nothing and therefore
// takes the default, 587.
TEST(ConfigurationCourrier, ValeursRogneesSaufLesIdentifiants) {
  auto c = configCourrierDepuisEnv(env({{"VELKOR_MAIL_HOTE", " smtp.exemple.test "},
                                        {"VELKOR_MAIL_EXPEDITEUR", " Velkor <no-reply@velkor.test>\t"},
                                        {"VELKOR_MAIL_PORT", " "},
                                        {"VELKOR_MAIL_UTILISATEUR", " moi "},
                                        {"VELKOR_MAIL_MOTDEPASSE", " secret "},
                                        {"VELKOR_MAIL_REPONDRE_A", " aide@velkor.test "}}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Hote, "smtp.exemple.test");
  EXPECT_EQ(c->Expediteur, "Velkor <no-reply@velkor.test>");
  EXPECT_EQ(c->Port, "587");
  EXPECT_EQ(c->Utilisateur, " moi ");
  EXPECT_EQ(c->MotDePasse, " secret ");
  EXPECT_EQ(c->RepondreA, "aide@velkor.test");

  // A port that is present but padded is trimmed and kept: " 2525 " gives "2525", so the default
  // applies only when nothing is left after trimming.
  auto autre = configCourrierDepuisEnv(
      env({{"VELKOR_MAIL_HOTE", "h"}, {"VELKOR_MAIL_EXPEDITEUR", "e@x.test"}, {"VELKOR_MAIL_PORT", " 2525 "}}));
  ASSERT_TRUE(autre);
  EXPECT_EQ(autre->Port, "2525");
}

// The start-up line is compared whole, so any trace of the password in it would fail the test. No
// port is given here, and the mailer must hold the default.
TEST(ConfigurationCourrier, DemarrageAvecRelaisNommeLeRelaisSansLeMotDePasse) {
  auto d = courrierDepuisEnv(env({{"VELKOR_MAIL_HOTE", "smtp.exemple.test"},
                                  {"VELKOR_MAIL_EXPEDITEUR", "no-reply@velkor.test"},
                                  {"VELKOR_MAIL_MOTDEPASSE", "ne-se-lit-jamais"}}));
  EXPECT_TRUE(d.courrierActif);
  EXPECT_EQ(d.ligne, "courrier transactionnel actif (relais smtp.exemple.test)");
  auto* smtp = dynamic_cast<courrierSMTP*>(d.courrier.get());
  ASSERT_NE(smtp, nullptr);
  EXPECT_EQ(smtp->cfg.Port, "587");
}

// ---------------------------------------------------------------- addresses and message text

TEST(AdresseNue, UneAdresseRFC5322DonneSaPartieAdresse) {
  // Each pair is an input and the expected result. The first group covers forms where angle
  // brackets, commas or quotes could mislead a simple search: a comma inside a quoted name,
  // escaped quotes, comments in parentheses, blanks inside the brackets, a quoted local part, an
  // address literal.
  const std::pair<const char*, const char*> cas[] = {
      {"no-reply@velkor.test", "no-reply@velkor.test"},
      {"  no-reply@velkor.test ", "no-reply@velkor.test"},
      {"<no-reply@velkor.test>", "no-reply@velkor.test"},
      {"Velkor <no-reply@velkor.test>", "no-reply@velkor.test"},
      {"L'équipe Velkor <no-reply@velkor.test>", "no-reply@velkor.test"},
      {"\"Velkor, l'équipe\" <no-reply@velkor.test>", "no-reply@velkor.test"},
      {"\"Dit \\\"V\\\"\" <v@velkor.test>", "v@velkor.test"},
      {"J. Dupont <j.dupont@velkor.test>", "j.dupont@velkor.test"},
      {"Velkor (service) < no-reply@velkor.test > (fin)", "no-reply@velkor.test"},
      {"=?UTF-8?B?w4lxdWlwZQ==?= <e@velkor.test>", "e@velkor.test"},
      {"\"tout le monde\"@velkor.test", "\"tout le monde\"@velkor.test"},
      {"postmaster@[192.0.2.1]", "postmaster@[192.0.2.1]"},
      // Not one address: the value comes back as it was.
      {"pas une adresse", "pas une adresse"},
      {"Velkor <no-reply@velkor.test", "Velkor <no-reply@velkor.test"},
      {"a@velkor.test, b@velkor.test", "a@velkor.test, b@velkor.test"},
      {"Velkor <a@velkor.test> suite", "Velkor <a@velkor.test> suite"},
      {"a..b@velkor.test", "a..b@velkor.test"},
      {"a@velkor.", "a@velkor."},
      {"Velkor <>", "Velkor <>"},
      {"\"non fermé <a@velkor.test>", "\"non fermé <a@velkor.test>"},
      {"", ""},
  };
  for (auto [valeur, attendu] : cas) { EXPECT_EQ(adresseNue(valeur), attendu) << valeur; }
}

TEST(RelaisLocal, SeulsLeNomLocalEtLesBouclesLocalesComptent) {
  const std::pair<const char*, bool> cas[] = {
      {"localhost", true},       {"LocalHost", true},       {"127.0.0.1", true},  {"127.8.9.10", true},
      {"::1", true},             {"[::1]", true},           {"128.0.0.1", false}, {"10.0.0.1", false},
      {"localhost.exemple", false}, {"smtp.exemple.test", false}, {"::2", false},    {"", false},
      {"127.0.0.1.exemple", false},
  };
  for (auto [hote, attendu] : cas) { EXPECT_EQ(plateforme::RelaisLocal(hote), attendu) << hote; }
}

// Baseline settings shared by the tests below. The sender carries a display name on purpose, so
// that the From header and the bare envelope address differ. Tests that open a connection replace
// the port; an empty repondreA means no Reply-To header.
ConfigCourrier Reglages(std::string repondreA = "") {
  return {.Hote = "localhost",
          .Port = "587",
          .Utilisateur = "relais",
          .MotDePasse = "mot-de-passe-du-relais",
          .Expediteur = "Velkor <no-reply@velkor.test>",
          .RepondreA = std::move(repondreA)};
}

TEST(CorpsRFC5322, BlocDEnTetesDansLOrdreEtReplyToSeulementSiDonne) {
  const Message m{.Destinataire = "alice@exemple.test", .Sujet = "Confirmez votre adresse", .Texte = "Bonjour\n"};
  EXPECT_EQ(corpsRFC5322(Reglages("aide@velkor.test"), m),
            "From: Velkor <no-reply@velkor.test>\r\n"
            "Reply-To: aide@velkor.test\r\n"
            "To: alice@exemple.test\r\n"
            "Subject: Confirmez votre adresse\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "\r\n"
            "Bonjour\n");
  const std::string sans = corpsRFC5322(Reglages(), m);
  EXPECT_EQ(sans.find("Reply-To"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test: To must follow
  // From directly when there is no Reply-To, with no blank line left between them.
  EXPECT_EQ(sans.rfind("From: Velkor <no-reply@velkor.test>\r\nTo: alice@exemple.test\r\n", 0), 0u);
}

// The decoded text of a Subject value made of encoded words; fails the test on any other form.
std::string DecoderSujet(std::string_view valeur) {
  std::string texte;
  std::istringstream mots{std::string(valeur)};
  std::string mot;
  // Words are split on white space and joined without any, because RFC 2047 has a reader drop the
  // white space between adjacent encoded words. A space of the subject itself must therefore be
  // inside a word.
  while (mots >> mot) {
    // RFC 2047 limits an encoded word to 75 characters, delimiters included.
    EXPECT_LE(mot.size(), 75u) << mot;
    constexpr std::string_view kDebut = "=?UTF-8?B?";
    // The length check keeps the two delimiters from overlapping. "=?UTF-8?B?=" has 11 characters,
    // starts with the 10-character prefix and also ends with "?=", but 11 is below 10 + 2; without
    // the check the length computed below would wrap around.
    if (mot.rfind(kDebut, 0) != 0 || mot.size() < kDebut.size() + 2 || mot.substr(mot.size() - 2) != "?=") {
      ADD_FAILURE() << "pas un mot encodé : " << mot;
      return {};
    }
    auto octets = DecoderBase64(mot.substr(kDebut.size(), mot.size() - kDebut.size() - 2));
    if (!octets) {
      ADD_FAILURE() << "base64 illisible : " << mot;
      return {};
    }
    // Each word is checked alone, since a character cut between two words would become whole again
    // in the joined text and go unnoticed.
    EXPECT_TRUE(UTF8Valide(*octets)) << "caractère coupé dans " << mot;
    texte += *octets;
  }
  return texte;
}

// Returns the unfolded Subject value, or an empty string if there is none. It relies on the header
// order that corpsRFC5322 keeps: some header before Subject, and MIME-Version right after it.
std::string ValeurSujet(const std::string& corps) {
  const auto debut = corps.find("\r\nSubject: ");
  if (debut == std::string::npos) { return {}; }
  const auto fin = corps.find("\r\nMIME-Version:", debut);
  // 11 is the length of the marker searched above: two characters for CR LF and nine for "Subject:
  // ".
  std::string v = corps.substr(debut + 11, fin - debut - 11);
  // Continuation lines start with a space: unfold them.
  for (std::size_t i; (i = v.find("\r\n ")) != std::string::npos;) { v.replace(i, 3, " "); }
  return v;
}

TEST(CorpsRFC5322, SujetNonASCIIEnMotsEncodesQuiSeRelisent) {
  // The last subject aims at a word boundary. Of 75 characters, 12 are delimiters, which leaves
  // 63, or 15 full base64 groups, for 45 bytes. After 44 letters the two bytes of "é" are the 45th
  // and 46th, so a cut made by byte count alone would split the character.
  const std::string sujets[] = {
      "Vérifiez votre adresse",
      // Long enough for several words, with two-, three- and four-byte characters on every boundary.
      "Ça y est : votre inscription à l’atelier « Tango » est confirmée 💃 — à très bientôt, ß€😀 ééééééé",
      std::string(44, 'a') + "é" + std::string(40, 'b') + "€€€",
  };
  for (const std::string& sujet : sujets) {
    const std::string corps = corpsRFC5322(Reglages(), {.Destinataire = "a@b.test", .Sujet = sujet});
    const std::string valeur = ValeurSujet(corps);
    EXPECT_NE(valeur, sujet);
    EXPECT_EQ(DecoderSujet(valeur), sujet);
    // The cast matters: where char is signed, a byte above 0x7F would be negative and would pass
    // the comparison.
    for (char c : valeur) { EXPECT_LT(static_cast<unsigned char>(c), 0x80u); }
  }
  // An invalid byte cannot be written under a UTF-8 label: it becomes U+FFFD.
  const std::string corps = corpsRFC5322(Reglages(), {.Destinataire = "a@b.test", .Sujet = "caf\xe9"});
  EXPECT_EQ(DecoderSujet(ValeurSujet(corps)), "caf\xef\xbf\xbd");
  // Plain ASCII stays as it was written.
  EXPECT_EQ(ValeurSujet(corpsRFC5322(Reglages(), {.Destinataire = "a@b.test", .Sujet = "Bienvenue, =?x?= !"})),
            "Bienvenue, =?x?= !");
}

// ---------------------------------------------------------------- refusals before any contact

// A listening socket that counts who connected to it.
class EcouteurMuet {
 public:
  EcouteurMuet() {
    // Non-blocking, so that accept in Connexions() fails at once when the queue is empty instead
    // of waiting for a client.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel choose a free one; getsockname then reads back
    // the port that was given.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ADD_FAILURE() << "écouteur de test impossible";
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~EcouteurMuet() {
    if (fd_ >= 0) { ::close(fd_); }
  }
  int Port() const { return port_; }
  // Empties the queue and returns how many clients connected since the previous call. The kernel
  // completes connections on its own up to the backlog, so a client is counted even though nobody
  // was accepting when it came.
  int Connexions() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) { ::close(c); }
    return n;
  }

 private:
  // Negative until a socket is opened, which tells the destructor whether there is anything to
  // close.
  int fd_ = -1;
  int port_ = 0;
};

TEST(CourrierSMTP, RefusAvantToutContact) {
  EcouteurMuet muet;
  // One refusal: a label for failure output, the settings, the message, and the exact error text
  // expected.
  struct Cas {
    std::string nom{};
    ConfigCourrier cfg{};
    Message m{};
    std::string erreur{};
  };
  // The settings point at the listener's real port, so a contact made before the refusal would
  // show up in its count.
  ConfigCourrier base = Reglages();
  base.Port = std::to_string(muet.Port());
  // Works on a fresh copy of the base settings each time, so a change made for one case does not
  // leak into the next.
  auto avec = [&](auto modifier) {
    ConfigCourrier c = base;
    modifier(c);
    return c;
  };
  // A valid message, for the cases where the settings are at fault. In the NUL case below, the
  // explicit length 20 is 18 characters of address, the NUL and the "x"; without it the string
  // would stop at the NUL and be a valid address.
  const Message normal{.Destinataire = "alice@exemple.test", .Sujet = "Bienvenue", .Texte = "corps"};
  // clang-format off: a case on two lines, read as a table; the tool would give each field its own.
  const Cas cas[] = {
      {"destinataire vide", base, {.Destinataire = "", .Sujet = "Bienvenue"},
       "envoi refusé : message sans destinataire (sujet \"Bienvenue\")"},
      {"destinataire d'espaces", base, {.Destinataire = " \t ", .Sujet = "Ligne\tet \"guillemets\""},
       "envoi refusé : message sans destinataire (sujet \"Ligne\\tet \\\"guillemets\\\"\")"},
      {"CR LF dans le sujet", base, {.Destinataire = "alice@exemple.test", .Sujet = "Salut\r\nBcc: x@y.test"},
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête Subject"},
      {"LF seul dans le sujet", base, {.Destinataire = "alice@exemple.test", .Sujet = "a\nb"},
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête Subject"},
      {"LF dans le destinataire", base, {.Destinataire = "alice@exemple.test\nRCPT TO:<x@y.test>", .Sujet = "s"},
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête To"},
      {"NUL dans le destinataire", base, {.Destinataire = std::string("alice@exemple.test\0x", 20), .Sujet = "s"},
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête To"},
      {"CR dans l'expéditeur", avec([](ConfigCourrier& c) { c.Expediteur = "Velkor\r <v@velkor.test>"; }), normal,
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête From"},
      {"LF dans la réponse", avec([](ConfigCourrier& c) { c.RepondreA = "aide@velkor.test\nX: y"; }), normal,
       "envoi refusé : retour à la ligne ou octet nul dans l'en-tête Reply-To"},
      {"port illisible", avec([](ConfigCourrier& c) { c.Port = "25x"; }), normal,
       "envoi SMTP: port du relais invalide \"25x\""},
  };
  // clang-format on
  for (const Cas& c : cas) {
    courrierSMTP courrier(c.cfg);
    auto r = courrier.Envoyer(Contexte{}, c.m);
    ASSERT_FALSE(r) << c.nom;
    EXPECT_EQ(r.error().Message(), c.erreur) << c.nom;
    // Checked after each case, and the check empties the queue, so a contact is charged to the
    // case that caused it.
    EXPECT_EQ(muet.Connexions(), 0) << c.nom;
  }
}

TEST(CourrierSMTP, UnRelaisMuetNeRetientPasAuDelaDuDelai) {
  EcouteurMuet muet;  // accepts in the kernel, never greets
  ConfigCourrier cfg = Reglages();
  cfg.Port = std::to_string(muet.Port());
  // Short limits keep the test quick. The bound of five seconds checked below is far above them,
  // which leaves room for a slow machine while still catching a send that waits for ever.
  courrierSMTP courrier(
      cfg, {.DelaiConnexion = std::chrono::milliseconds(500), .DelaiTotal = std::chrono::milliseconds(800)});
  const auto debut = std::chrono::steady_clock::now();
  auto r = courrier.Envoyer(Contexte{}, {.Destinataire = "alice@exemple.test", .Sujet = "s", .Texte = "t"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("envoi SMTP: ", 0), 0u) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
}

// ---------------------------------------------------------------- a real relay

struct Recu {
  // Empty when the journal holds something other than a string here, as Recus() leaves the default
  // in place; the same goes for the user name.
  std::string expediteur{};
  std::vector<std::string> destinataires{};
  bool chiffre = false;
  std::string utilisateur{};
  std::string donnees{};
};

// Fixture around a real relay process. The certificate and its directory are made once for the
// suite; each test has its own journal file, and its relay is started by the test itself, since
// the mode differs.
class RelaisReel : public ::testing::Test {
 protected:
  // One self-signed certificate for "localhost" for the whole suite.
  static void SetUpTestSuite() {
    // The process id in the name keeps two runs on the same machine from sharing a directory.
    dossierCertificat_ = new fs::path(fs::temp_directory_path() / ("velkor-smtp-" + std::to_string(::getpid())));
    fs::create_directories(*dossierCertificat_);
    // The certificate names "localhost" alone, which is what lets a test reach the relay by
    // another name and expect a refusal. The key is written without a passphrase so the relay can
    // load it unattended.
    const std::string commande = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                 " -addext subjectAltName=DNS:localhost -keyout '" +
                                 Cle() + "' -out '" + Certificat() + "' >/dev/null 2>&1";
    // Only recorded here: a missing openssl then fails the tests that ask for StartTLS and leaves
    // the others running.
    certificatPret_ = std::system(commande.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload does not report a failed removal by exception, so clean-up cannot
    // break the end of the suite.
    fs::remove_all(*dossierCertificat_, ec);
    delete dossierCertificat_;
    dossierCertificat_ = nullptr;
  }
  static std::string Cle() { return (*dossierCertificat_ / "cle.pem").string(); }
  static std::string Certificat() { return (*dossierCertificat_ / "certificat.pem").string(); }

  void SetUp() override {
    const std::string nom = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Named after the running test, so what one test sent is not read by another.
    journal_ = *dossierCertificat_ / (nom + ".jsonl");
  }

  enum class Mode { EnClair, StartTLS, SansAuth, RefusEnEcho, EchoApresAuth };
  // An ASSERT that fails returns from this function only, not from the test. Callers therefore
  // wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would go on to use a relay that
  // did not start.
  void Demarrer(Mode mode) {
    // The credentials are those of Reglages(), so a send is authenticated unless a test changes
    // them. Port 0 leaves the choice of port to the relay process; Config() reads it afterwards.
    std::vector<std::string> args{"--port", "0", "--utilisateur", "relais", "--motdepasse", "mot-de-passe-du-relais",
                                  "--journal", journal_.string()};
    if (mode == Mode::StartTLS) {
      ASSERT_TRUE(certificatPret_) << "openssl n'a pas produit de certificat";
      args.insert(args.end(), {"--cle", Cle(), "--certificat", Certificat()});
    }
    if (mode == Mode::SansAuth) { args.emplace_back("--sans-auth"); }
    if (mode == Mode::RefusEnEcho) { args.emplace_back("--refus-en-echo"); }
    if (mode == Mode::EchoApresAuth) { args.emplace_back("--echo-apres-auth"); }
    auto p = PairNode::Demarrer("smtp.js", args);
    ASSERT_TRUE(p) << p.error();
    // Replaces any relay started earlier in the same test, which the test that loops over two
    // modes depends on.
    relais_ = std::move(*p);
  }

  // Call it after Demarrer(): it dereferences the relay to learn its port.
  ConfigCourrier Config(std::string hote = "localhost") const {
    ConfigCourrier c = Reglages();
    c.Hote = std::move(hote);
    c.Port = std::to_string(relais_->Port());
    return c;
  }

  // Reads one JSON object per line, in file order. A file that does not exist gives an empty list,
  // so the tests that expect nothing to be delivered need no special case.
  std::vector<Recu> Recus() const {
    std::vector<Recu> recus;
    std::ifstream f(journal_);
    for (std::string ligne; std::getline(f, ligne);) {
      const boost::json::object o = boost::json::parse(ligne).as_object();
      Recu r;
      if (o.at("expediteur").is_string()) { r.expediteur = o.at("expediteur").as_string(); }
      for (const auto& d : o.at("destinataires").as_array()) { r.destinataires.emplace_back(d.as_string()); }
      r.chiffre = o.at("chiffre").as_bool();
      if (o.at("utilisateur").is_string()) { r.utilisateur = o.at("utilisateur").as_string(); }
      r.donnees = o.at("donnees").as_string();
      recus.push_back(std::move(r));
    }
    return recus;
  }

  static inline fs::path* dossierCertificat_ = nullptr;
  static inline bool certificatPret_ = false;
  fs::path journal_{};
  std::unique_ptr<PairNode> relais_{};
};

TEST_F(RelaisReel, RelaisLocalEnClairRecoitLeMessageExact) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::EnClair));
  ConfigCourrier cfg = Config();
  cfg.RepondreA = "aide@velkor.test";
  // Bare LF line ends and a line made of one dot: the relay must read them as lines of text.
  const Message m{.Destinataire = "alice@exemple.test", .Sujet = "Confirmez votre adresse",
                  .Texte = "Bonjour,\n.\n..deux points\nfin"};
  ASSERT_TRUE(newCourrierSMTP(cfg)->Envoyer(Contexte{}, m));
  ASSERT_TRUE(newCourrierSMTP(Config())->Envoyer(Contexte{}, m));

  auto recus = Recus();
  ASSERT_EQ(recus.size(), 2u);
  // The envelope takes the bare address, while the From header below keeps the display name.
  EXPECT_EQ(recus[0].expediteur, "no-reply@velkor.test");
  EXPECT_EQ(recus[0].destinataires, std::vector<std::string>{"alice@exemple.test"});
  EXPECT_EQ(recus[0].utilisateur, "relais");
  EXPECT_FALSE(recus[0].chiffre);
  // Line ends arrive as CR LF, "fin" gains the one it lacked, and the lines "." and "..deux
  // points" come through unchanged: the dot that SMTP adds in front of such lines has been removed
  // again by the relay. A lone dot sent as it is would have ended the message early.
  EXPECT_EQ(recus[0].donnees,
            "From: Velkor <no-reply@velkor.test>\r\n"
            "Reply-To: aide@velkor.test\r\n"
            "To: alice@exemple.test\r\n"
            "Subject: Confirmez votre adresse\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "\r\n"
            "Bonjour,\r\n.\r\n..deux points\r\nfin\r\n");
  EXPECT_EQ(recus[1].donnees.find("Reply-To"), std::string::npos);
  EXPECT_EQ(recus[1].donnees.rfind("From: Velkor <no-reply@velkor.test>\r\nTo: alice@exemple.test\r\n", 0), 0u);
}

TEST_F(RelaisReel, StartTLSOffertEstToujoursPris) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::StartTLS));
  // A self-signed certificate is its own authority, so giving it as the authority file makes the
  // relay verifiable.
  auto r = newCourrierSMTP(Config(), {.FichierAC = Certificat()})
               ->Envoyer(Contexte{}, {.Destinataire = "bob@exemple.test", .Sujet = "Chiffré", .Texte = "t"});
  ASSERT_TRUE(r) << r.error().Message();
  auto recus = Recus();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_TRUE(recus[0].chiffre);
  EXPECT_EQ(recus[0].utilisateur, "relais");
}

TEST_F(RelaisReel, LeCertificatDuRelaisEstVerifie) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::StartTLS));
  const Message m{.Destinataire = "bob@exemple.test", .Sujet = "s", .Texte = "t"};
  // Not among the system's authorities.
  auto inconnu = newCourrierSMTP(Config())->Envoyer(Contexte{}, m);
  ASSERT_FALSE(inconnu);
  EXPECT_EQ(inconnu.error().Message().rfind("envoi SMTP: ", 0), 0u);
  // Trusted, but issued for "localhost", not for the address the relay was named by.
  auto autreNom = newCourrierSMTP(Config("127.0.0.1"), {.FichierAC = Certificat()})->Envoyer(Contexte{}, m);
  ASSERT_FALSE(autreNom);
  EXPECT_EQ(autreNom.error().Message().rfind("envoi SMTP: ", 0), 0u);
  // Covers both attempts: neither an unknown authority nor a wrong name let a message through.
  EXPECT_TRUE(Recus().empty());
}

TEST_F(RelaisReel, MauvaisMotDePasseEchoueSansLeDire) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::EnClair));
  ConfigCourrier cfg = Config();
  cfg.MotDePasse = "pas-le-bon-mot-de-passe";
  auto r =
      newCourrierSMTP(cfg)->Envoyer(Contexte{}, {.Destinataire = "alice@exemple.test", .Sujet = "s", .Texte = "t"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("envoi SMTP: ", 0), 0u) << r.error().Message();
  // Searches for the start of the password only, so a shortened copy in the error would be caught
  // too.
  EXPECT_EQ(r.error().Message().find("pas-le-bon"), std::string::npos) << r.error().Message();
  EXPECT_TRUE(Recus().empty());
}

// The error is what reaches the log: a relay that writes the credentials back, in its reply to AUTH
// or in a later one, in any spelling, leaves nothing of them there. Those replies are kept as their
// codes only.
TEST_F(RelaisReel, UnRelaisQuiRenvoieLesIdentifiantsNeLesFaitPasJournaliser) {
  const std::string mdp = "mot-de-passe-du-relais";
  // The AUTH PLAIN response: an empty authorisation identity, the user and the password, separated
  // by NUL bytes. The one-character strings are built by count because a literal "\0" would
  // convert to an empty string.
  const std::string plain = EncoderBase64(std::string(1, '\0') + "relais" + std::string(1, '\0') + mdp);
  std::string majuscules = mdp;
  for (char& c : majuscules) { c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
  // Every spelling searched for below. The 20-character prefix stands for a cut quotation: it
  // decodes to 15 bytes, 8 for "relais" and its two NULs, then "mot-de-", already part of the
  // password.
  const std::vector<std::string> graphies = {mdp, plain, plain.substr(0, 20),
                                             EncoderBase64(plain, Base64::StandardSansRemplissage),
                                             EncoderBase64(mdp), EncoderBase64(mdp, Base64::StandardSansRemplissage),
                                             EncoderHex(mdp), majuscules};
  struct Cas {
    Mode mode;
    std::string fin;  // the refusal and the last reply, as the error gives them
  };
  for (const Cas& c : {Cas{Mode::RefusEnEcho, "(dernière réponse : 535 5.7.8)"},
                       // The echo came with the refused sender; the last reply is the goodbye.
                       Cas{Mode::EchoApresAuth, "MAIL failed: 550 (dernière réponse : 221 2.0.0)"}}) {
    ASSERT_NO_FATAL_FAILURE(Demarrer(c.mode));
    // Must exist before the send, so that the lines logged during it are captured.
    CaptureJournal capture;
    auto r = newCourrierSMTP(Config())->Envoyer(Contexte{},
                                                {.Destinataire = "alice@exemple.test", .Sujet = "s", .Texte = "t"});
    ASSERT_FALSE(r) << c.fin;
    const std::string& m = r.error().Message();
    EXPECT_TRUE(m.ends_with(c.fin)) << m;
    std::vector<std::string> lignes = capture.Lignes();
    // The returned error is checked along with the captured lines, since a caller may log it.
    lignes.push_back(m);
    for (const std::string& ligne : lignes) {
      for (const std::string& g : graphies) { EXPECT_EQ(ligne.find(g), std::string::npos) << g << " dans " << ligne; }
    }
    EXPECT_TRUE(Recus().empty());
  }
}

TEST_F(RelaisReel, UnRelaisDistantSansTLSNeRecoitPasLesIdentifiants) {
  // The same relay in the same mode accepts mail when it is named "localhost", so the host name
  // alone accounts for the refusal here.
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::EnClair));
  // The loopback under a name that is not one of the local host's: treated as a relay elsewhere.
  auto r = newCourrierSMTP(Config("::ffff:127.0.0.1"))
               ->Envoyer(Contexte{}, {.Destinataire = "alice@exemple.test", .Sujet = "s", .Texte = "t"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("envoi SMTP: ", 0), 0u) << r.error().Message();
  EXPECT_TRUE(Recus().empty());
}

// The settings hold credentials, and a relay that does not offer AUTH must stop the send; the
// message may not go out unauthenticated instead.
TEST_F(RelaisReel, UnRelaisSansAuthNeRecoitRien) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::SansAuth));
  auto r = newCourrierSMTP(Config())
               ->Envoyer(Contexte{}, {.Destinataire = "alice@exemple.test", .Sujet = "s", .Texte = "t"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("envoi SMTP: ", 0), 0u) << r.error().Message();
  EXPECT_TRUE(Recus().empty());
}

TEST_F(RelaisReel, SujetNonASCIIArriveEnMotEncode) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::EnClair));
  const std::string sujet = "Vérifiez votre adresse e-mail pour l’atelier « Tango argentin » — Velkor 💃";
  const Message m{.Destinataire = "alice@exemple.test", .Sujet = sujet, .Texte = "t"};
  ASSERT_TRUE(newCourrierSMTP(Config())->Envoyer(Contexte{}, m));
  auto recus = Recus();
  ASSERT_EQ(recus.size(), 1u);
  // The relay keeps the folded header as received, so the value is unfolded here by the same
  // helper as in the tests without a network.
  const std::string valeur = ValeurSujet(recus[0].donnees);
  EXPECT_EQ(valeur.rfind("=?UTF-8?B?", 0), 0u) << valeur;
  EXPECT_EQ(DecoderSujet(valeur), sujet);
}

TEST_F(RelaisReel, EnvoisConcurrentsIndependants) {
  ASSERT_NO_FATAL_FAILURE(Demarrer(Mode::EnClair));
  // One mailer is shared by all four threads, so state kept between sends would show up as a
  // failed or mixed-up message.
  const auto courrier = newCourrierSMTP(Config());
  std::vector<std::thread> fils;
  // Integers rather than bool: std::vector<bool> packs its elements into shared words, and the
  // threads could not write neighbouring ones without a race.
  std::vector<int> reussis(4, 0);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and lives until the threads are joined.
    fils.emplace_back([&, i] {
      const Message m{.Destinataire = "membre" + std::to_string(i) + "@exemple.test", .Sujet = "s", .Texte = "t"};
      reussis[i] = courrier->Envoyer(Contexte{}, m).has_value();
    });
  }
  // Joining comes before the results and the journal are read, so every send has finished by then.
  for (auto& f : fils) { f.join(); }
  EXPECT_EQ(reussis, std::vector<int>(4, 1));
  // The sends may finish in any order, so a set is compared by size: four distinct recipients mean
  // that none was lost or replaced by another.
  std::set<std::string> destinataires;
  for (const Recu& r : Recus()) { destinataires.insert(r.destinataires.at(0)); }
  EXPECT_EQ(destinataires.size(), 4u);
}

// ---------------------------------------------------------------- log-only mailer

TEST(CourrierJournal, UneLigneDestinataireEtSujetJamaisLeCorps) {
  CaptureJournal capture;
  courrierJournal courrier;
  auto r = courrier.Envoyer(Contexte{}, {.Destinataire = "alice@exemple.test", .Sujet = "Code \"1234\"\nsuite",
                                         .Texte = "votre lien secret : https://velkor.test/v?jeton=abcdef"});
  ASSERT_TRUE(r);
  const auto lignes = capture.Lignes();
  ASSERT_EQ(lignes.size(), 1u);
  // The subject is quoted with its quotation marks and line feed escaped, so a subject cannot
  // spread over several log lines or pass for another entry.
  EXPECT_EQ(lignes[0], "courrier (journal, non envoyé) → alice@exemple.test : \"Code \\\"1234\\\"\\nsuite\"");
  EXPECT_EQ(lignes[0].find("jeton"), std::string::npos);
}

}  // namespace
