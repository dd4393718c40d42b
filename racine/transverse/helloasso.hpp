#pragma once
// The HelloAsso link of a teacher's association: the authorization-code flow with PKCE S256, the
// link, projection and re-read routes, the orders client, and the coffre that seals the tokens the
// store keeps. The whole feature exists only when a client identifier and a valid key are set.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/canal/billetterie.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "plateforme/client/http_client.hpp"
#include "racine/config.hpp"

class Depot;
struct Serveur;

inline constexpr std::string_view NomCookieHelloAsso = "velkor_helloasso";
inline constexpr std::chrono::seconds DureeFluxHelloAsso{600};
inline constexpr std::string_view BaseAuthHelloAssoParDefaut = "https://auth.helloasso.com";
inline constexpr std::string_view BaseAPIHelloAssoParDefaut = "https://api.helloasso.com";

struct configHelloAsso {
  std::string ClientID{};
  std::string ClientSecret{};
  std::string RedirectURL{};
  std::string BaseAuth{};  // without a trailing "/"
  std::string BaseAPI{};   // idem
  // Every exchange within 15 seconds; a page of 100 detailed orders may be large.
  plateforme::ClientHttp HTTP{{.DelaiConnexion = std::chrono::seconds(5),
                               .DelaiTotal = std::chrono::seconds(15),
                               .PlafondCorps = 16 * 1024 * 1024}};
  // The whole re-read, every page together: a platform that pages without end, or slowly, gets a
  // 502 past this, and what its pages bring is held within PlafondRelecture bytes in all.
  std::chrono::milliseconds DelaiRelecture{std::chrono::seconds(60)};
  std::size_t PlafondRelecture = 64 * 1024 * 1024;
  // VELKOR_API_APP_ORIGIN, read at each return.
  std::function<std::string()> OrigineApp{};
};

// AES-256-GCM under the key of HELLOASSO_CLE_CHIFFREMENT. A sealed value is "aesgcm1:" and the
// base64 of nonce, cipher text and tag; any other stored value is one written before sealing.
class coffreAESGCM final : public canal::CoffreJetons {
 public:
  explicit coffreAESGCM(std::string cle) : cle_(std::move(cle)) {}
  std::expected<std::string, Erreur> Sceller(std::string_view clair, std::string_view contexte) const override;
  std::expected<std::string, Erreur> Ouvrir(std::string_view stocke, std::string_view contexte) const override;

 private:
  std::string cle_;  // 32 bytes
};

// 32 bytes written as 64 hexadecimal digits or in base64 (either alphabet, padded or not).
std::optional<std::string> cleChiffrementDepuisTexte(std::string_view texte);

struct helloAssoLu {
  std::shared_ptr<const configHelloAsso> config{};        // absent: the routes are not registered
  std::shared_ptr<const canal::CoffreJetons> coffre{};    // whenever the key is valid
  std::optional<std::string> ligne{};                     // the start-up line, when there is one
};
// Never fails. No client identifier: nothing at all. A client identifier without a valid key: no
// settings, and a line that names the key's variable.
helloAssoLu configHelloAssoDepuisEnv(const Environnement& env);

// HelloAsso refused the stored access token.
inline constexpr ErreurNommee errLiaisonExpiree{"helloasso : jeton d'accès refusé"};

struct jetonsHelloAsso {
  std::string AccessToken{};
  std::string RefreshToken{};
  std::int64_t ExpiresIn = 0;
  std::string OrganizationSlug{};
};
// The token answer's body, as the authorization server answers 200: both tokens, the organisation
// and an expiry within [0, ten years], or the reason it is refused.
std::expected<jetonsHelloAsso, Erreur> LireJetonsHelloAsso(std::string_view corps);
std::expected<jetonsHelloAsso, Erreur> echangerCode(const configHelloAsso& c, const Contexte& ctx,
                                                   std::string_view code, std::string_view verifier);

struct commandeHelloAsso {
  std::string ID{};  // exact decimal text
  std::string PrenomPayeur{}, NomPayeur{}, EmailPayeur{};
  std::string FormSlug{};
  std::vector<std::string> Articles{};  // the items' names (tariff labels)
  std::vector<std::string> Paiements{};  // the payments' states
};
struct pageCommandesHelloAsso {
  std::vector<commandeHelloAsso> Commandes{};
  std::string Suite{};  // the continuation token; empty, and unread, on a page without orders
};
// One orders page's body, as the API answers 200: its orders in order, or the reason it is refused.
std::expected<pageCommandesHelloAsso, Erreur> LirePageCommandes(std::string_view corps);
// Every page, each asked with the continuation token of the one before, until a page holds no order;
// an error past the settings' overall delay or byte bound, or once the request's client has gone.
std::expected<std::vector<commandeHelloAsso>, Erreur> commandesDeLOrganisation(const configHelloAsso& c,
                                                                              const Contexte& ctx,
                                                                              std::string_view slug,
                                                                              std::string_view jeton);

// The seven "/v0/helloasso/" routes behind Auth, only when s.helloasso is set.
void enregistrerRoutesHelloAsso(Multiplexeur& mux, Serveur& s);
