#pragma once
// The HelloAsso link of a teacher's association: the authorization-code flow with PKCE S256, and
// the link, projection and re-read routes over the platform's client; and the coffre that seals the
// tokens the store keeps. The whole feature exists only when a client identifier and a valid key
// are set.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/canal/billetterie.hpp"
#include "internal/canal/espaces.hpp"
#include "internal/socle/coffre_aes_gcm.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "plateforme/client/helloasso_client.hpp"
#include "racine/config.hpp"

struct Serveur;

inline constexpr std::string_view NomCookieHelloAsso = "velkor_helloasso";
inline constexpr std::chrono::seconds DureeFluxHelloAsso{600};
inline constexpr std::string_view BaseAuthHelloAssoParDefaut = "https://auth.helloasso.com";
inline constexpr std::string_view BaseAPIHelloAssoParDefaut = "https://api.helloasso.com";

// The platform client's settings, and where the browser goes once the link is made.
struct ConfigHelloAsso : plateforme::ReglagesHelloAsso {
  // VELKOR_API_APP_ORIGIN, read at each return.
  std::function<std::string()> OrigineApp{};
};

// The store's tokens sealed under the key of HELLOASSO_CLE_CHIFFREMENT.
class coffreDesJetons final : public canal::CoffreJetons {
 public:
  explicit coffreDesJetons(std::string cle) : coffre_(std::move(cle)) {}
  std::expected<std::string, Erreur> Sceller(std::string_view clair, std::string_view contexte) const override;
  std::expected<std::string, Erreur> Ouvrir(std::string_view stocke, std::string_view contexte) const override;

 private:
  CoffreAESGCM coffre_;
};

struct HelloAssoLu {
  std::shared_ptr<const ConfigHelloAsso> config{};        // absent: the routes are not registered
  std::shared_ptr<const canal::CoffreJetons> coffre{};    // whenever the key is valid
  std::optional<std::string> ligne{};                     // the start-up line, when there is one
};
// Never fails. No client identifier: nothing at all. A client identifier without a valid key: no
// settings, and a line that names the key's variable.
HelloAssoLu configHelloAssoDepuisEnv(const Environnement& env);

using HorlogeHelloAsso = std::function<std::chrono::system_clock::time_point()>;

struct HandlersHelloAsso {
  canal::DepotBilletterie& Billetterie;  // links, projections, viewed orders and their invitations
  canal::DepotEspaces& Espaces;          // the spaces a projection points at
  const ConfigHelloAsso& Reglages;
  const std::string& CleFlux;  // signs the flow cookie (flux_signes.hpp)
  bool CookieSecure = true;
  HorlogeHelloAsso Maintenant{};  // empty: the system's clock

  void Lier(Reponse& w, const Requete& r, const Compte& c);
  void Retour(Reponse& w, const Requete& r, const Compte& c);
  void Liaisons(Reponse& w, const Requete& r, const Compte& c);
  void Delier(Reponse& w, const Requete& r, const Compte& c);
  void Projections(Reponse& w, const Requete& r, const Compte& c);
  void RemplacerProjections(Reponse& w, const Requete& r, const Compte& c);
  void Relire(Reponse& w, const Requete& r, const Compte& c);

 private:
  std::chrono::system_clock::time_point maintenant() const;
};

// The seven "/v0/helloasso/" routes behind Auth, only when s.helloasso is set; the group reads the
// settings, the store and the flow key off the server once, here.
void enregistrerRoutesHelloAsso(Multiplexeur& mux, Serveur& s);
