#pragma once
// A browser's view of a server under test: the session cookie it was given, sent back on every
// request until the server expires it; and the whole route table over one root, on a real socket.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/racine.hpp"

namespace soutien {

class Navigateur {
 public:
  explicit Navigateur(const ServeurDeTest& serveur) : serveur_(&serveur) {}

  // Fails the current test (and answers status 0) when the exchange itself fails.
  ReponseHTTP Envoyer(std::string_view methode, std::string_view cible, std::string_view corps = {},
                      EnTetesHTTP entetes = {});

  // The session token the browser holds, empty when none.
  const std::string& Jeton() const { return jeton_; }
  void PoserJeton(std::string jeton) { jeton_ = std::move(jeton); }

 private:
  const ServeurDeTest* serveur_;
  std::string jeton_{};
};

// Opens a session for the account as sign-in does and returns the token its cookie carries.
std::string OuvrirSessionDeTest(const Serveur& s, const Contexte& ctx, const std::string& compteID,
                                std::string userAgent = "");

// The value a Set-Cookie of the answer gives velkor_session, or nothing when it sets none.
std::optional<std::string> CookieSession(const ReponseHTTP& r);

// The server's route table (`routes`, with its wrappers) over the root of the test, served on
// 127.0.0.1. Cookies are not Secure, as on a developer's machine.
class RacineHTTP : public ContratRacine<Depot> {
 protected:
  void SetUp() override;
  // Registers the table, or only what `enregistrer` registers, and starts listening. Tests set `s`
  // (mailer, administrators, derivations) before.
  void Demarrer(std::function<void(Serveur&, plateforme::Routeur&)> enregistrer = {});
  Navigateur NouveauNavigateur() const { return Navigateur(*http); }

  // An account straight in the store.
  Compte Creer(std::string email, std::string prenom = "Ana", bool emailVerifie = false);
  // A browser signed in as that account through the store's sessions (no password needed).
  Navigateur ConnecterDirectement(const std::string& compteID, std::string userAgent = "");

  Serveur s{};
  std::string origineCORS{};  // VELKOR_API_CORS_ORIGIN, armed as start-up arms it; empty: none
  plateforme::Routeur mux{};
  std::unique_ptr<ServeurDeTest> http{};  // last: stops serving before the rest goes
};

}  // namespace soutien
