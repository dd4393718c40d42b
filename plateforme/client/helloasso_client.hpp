#pragma once
// The ticketing platform's client for a linked association: the authorization code's exchange at
// its token endpoint, and the association's orders, every page of them, under one deadline and one
// byte bound. Its answers are read here too, as the platform answers 200.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "plateforme/client/http_client.hpp"

namespace plateforme {

struct ReglagesHelloAsso {
  std::string ClientID{};
  std::string ClientSecret{};
  std::string RedirectURL{};
  std::string BaseAuth{};  // without a trailing "/"
  std::string BaseAPI{};   // idem
  // Every exchange within 15 seconds; a page of 100 detailed orders may be large.
  ClientHttp HTTP{{.DelaiConnexion = std::chrono::seconds(5),
                   .DelaiTotal = std::chrono::seconds(15),
                   .PlafondCorps = 16 * 1024 * 1024}};
  // The whole re-read, every page together: a platform that pages without end, or slowly, gets a
  // refusal past this, and what its pages bring is held within PlafondRelecture bytes in all.
  std::chrono::milliseconds DelaiRelecture{std::chrono::seconds(60)};
  std::size_t PlafondRelecture = 64 * 1024 * 1024;
};

// HelloAsso refused the stored access token.
inline constexpr ErreurNommee ErrLiaisonExpiree{"helloasso : jeton d'accès refusé"};

struct JetonsHelloAsso {
  std::string AccessToken{};
  std::string RefreshToken{};
  std::int64_t ExpiresIn = 0;
  std::string OrganizationSlug{};
};
// The token answer's body, as the authorization server answers 200: both tokens, the organisation
// and an expiry within [0, ten years], or the reason it is refused.
std::expected<JetonsHelloAsso, Erreur> LireJetonsHelloAsso(std::string_view corps);
std::expected<JetonsHelloAsso, Erreur> EchangerCodeHelloAsso(const ReglagesHelloAsso& c, const Contexte& ctx,
                                                             std::string_view code, std::string_view verifier);

struct CommandeHelloAsso {
  std::string ID{};  // exact decimal text
  std::string PrenomPayeur{}, NomPayeur{}, EmailPayeur{};
  std::string FormSlug{};
  std::vector<std::string> Articles{};   // the items' names (tariff labels)
  std::vector<std::string> Paiements{};  // the payments' states
};
struct PageCommandesHelloAsso {
  std::vector<CommandeHelloAsso> Commandes{};
  std::string Suite{};  // the continuation token; empty, and unread, on a page without orders
};
// One orders page's body, as the API answers 200: its orders in order, or the reason it is refused.
std::expected<PageCommandesHelloAsso, Erreur> LirePageCommandes(std::string_view corps);
// Every page, each asked with the continuation token of the one before, until a page holds no order;
// an error past the settings' overall delay or byte bound, or once the request's client has gone.
std::expected<std::vector<CommandeHelloAsso>, Erreur> CommandesDeLOrganisation(const ReglagesHelloAsso& c,
                                                                               const Contexte& ctx,
                                                                               std::string_view slug,
                                                                               std::string_view jeton);

}  // namespace plateforme
