#pragma once
// A fake HelloAsso on 127.0.0.1: the authorization server (authorize, code exchange checked against
// the PKCE challenge and the client's credentials, refresh, revocation on demand) and the paged
// orders API with continuation tokens. Each endpoint can also fail, stall, answer garbage or send
// the caller on to another address (itself, with the same path: a client that followed would succeed).
// Written in C++ over our own HTTP layer, so a test scripts it and reads what it received directly.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/client_http.hpp"

namespace soutien {

// The decoded query parameters of an address (or of "/?" and a query string), the first of each name.
std::map<std::string, std::string> ParametresDAdresse(std::string_view adresse);

struct AppelHelloAsso {
  std::string Methode{}, Cible{}, Autorisation{}, Corps{};
};

class HelloAssoDeTest {
 public:
  // Echo: the status given, with a body that repeats the request's body as received, then each of
  // its form fields decoded, raw and again inside a JSON document (as a platform's error page might).
  enum class Mode { Normal, Statut, Bloquer, CorpsBrut, Redirection, Echo };

  HelloAssoDeTest(std::string clientID, std::string secret, std::string slug);
  ~HelloAssoDeTest();
  HelloAssoDeTest(const HelloAssoDeTest&) = delete;
  HelloAssoDeTest& operator=(const HelloAssoDeTest&) = delete;

  std::string Base() const;

  // The browser at the authorization address: the consent given, the address HelloAsso sends it
  // back to (redirect_uri with code and state). Empty when the request was refused.
  std::string Autoriser(const std::string& adresse);

  // How the token endpoint, and the orders endpoint, answer from now on.
  void RepondreJeton(Mode m, int statut = 500, std::string corps = "");
  void RepondreCommandes(Mode m, int statut = 500, std::string corps = "");
  void Liberer();

  // The orders, each one JSON object as text (so an identifier keeps every digit), served in pages
  // of `parPage`, the page after the last holding none.
  void DefinirCommandes(std::vector<std::string> commandes, std::size_t parPage = 100);
  // From now on every orders page holds that one order and a token for a next page, without end;
  // each page waits `attente` first and carries `remplissage` bytes of padding.
  void PagesSansFin(std::string commande, std::chrono::milliseconds attente, std::size_t remplissage = 0);
  // Every access token issued so far stops being accepted.
  void RevoquerJetons();

  std::vector<AppelHelloAsso> Appels() const;
  std::vector<std::string> JetonsEmis() const;  // access and refresh tokens, in issue order
  int AppelsCommandes() const;

 private:
  struct Code {
    std::string Defi{}, Redirection{};
  };
  void servir(Reponse& w, const Requete& r);
  void jeton(Reponse& w, const Requete& r);
  void commandes(Reponse& w, const Requete& r);
  void emettre(Reponse& w);

  std::string client_, secret_, slug_;
  mutable std::mutex mu_;
  std::condition_variable libere_;
  bool fini_ = false;
  Mode modeJeton_ = Mode::Normal, modeCommandes_ = Mode::Normal;
  int statutJeton_ = 500, statutCommandes_ = 500;
  std::string corpsJeton_{}, corpsCommandes_{};
  std::map<std::string, Code> codes_{};
  std::set<std::string> acces_{}, rafraichis_{};
  std::vector<std::string> emis_{};
  std::vector<std::string> commandes_{};
  std::size_t parPage_ = 100;
  bool sansFin_ = false;
  std::string commandeSansFin_{};
  std::chrono::milliseconds attenteSansFin_{};
  std::size_t remplissage_ = 0;
  int pageSansFin_ = 0;
  int compteur_ = 0;
  std::vector<AppelHelloAsso> appels_{};
  std::unique_ptr<ServeurDeTest> serveur_{};  // last: stops before the state goes
};

}  // namespace soutien
