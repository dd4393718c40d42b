#pragma once
// A small OpenID Connect relying party: discovery, the authorization address of the code flow,
// the code exchange at the token endpoint and the verification of the ID token (RS256 against the
// keys the provider publishes). The nonce is the caller's to compare: it alone knows which flow
// the token answers.
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "plateforme/client/http_client.hpp"

namespace plateforme {

struct DecouverteOIDC {
  std::string Emetteur{};
  std::string PointAutorisation{};
  std::string PointJeton{};
  std::string PointAutorisationAppareil{};  // carried, never used; may be empty
  std::string AdresseJWKS{};
  std::vector<std::string> MethodesAuthJeton{};  // token_endpoint_auth_methods_supported; may be empty
};

// Reads the provider's configuration document. When the address ends with the well-known path,
// the document's issuer must be what precedes it: a document that names another issuer could make
// tokens of that other issuer pass.
std::expected<DecouverteOIDC, Erreur> DecouvrirOIDC(const ClientHttp& http, const Contexte& ctx,
                                                    std::string_view adresse);

struct ReglagesOIDC {
  std::string ClientID{};
  std::string Secret{};
  std::string Redirection{};  // sent only when not empty
  std::vector<std::string> Portees{};
  // Issuers accepted besides the discovered one (a provider that writes its issuer two ways).
  std::vector<std::string> AutresEmetteurs{};
  // Clock skew forgiven on exp, nbf and iat.
  std::chrono::seconds Tolerance{60};
  // An unknown key id makes the key set be read again, at most this often.
  std::chrono::seconds IntervalleRelectureCles{10};
};

// How the client identifier and secret travel to the token endpoint.
enum class StyleAuthJeton { Inconnu, EnTete, Corps };

struct JetonsOIDC {
  std::optional<std::string> IDToken{};  // the text field id_token; absent when missing or not a text
};

struct ClaimsOIDC {
  std::string Sujet{};
  std::string Nonce{};   // empty when absent or not a text
  std::string Charge{};  // the whole verified payload, a JSON object as text
};

// The key set, parsed into OpenSSL keys; defined where OpenSSL is.
struct ClesJWKS;

class ClientOIDC {
 public:
  // Discovery, then the first read of the key set: a provider whose keys cannot be read is no
  // more usable than one that cannot be found.
  static std::expected<std::unique_ptr<ClientOIDC>, Erreur> Ouvrir(ClientHttp http, const Contexte& ctx,
                                                                   std::string_view adresseDecouverte, ReglagesOIDC r);
  ~ClientOIDC();
  ClientOIDC(const ClientOIDC&) = delete;
  ClientOIDC& operator=(const ClientOIDC&) = delete;

  const DecouverteOIDC& Decouverte() const { return d_; }
  const ReglagesOIDC& Reglages() const { return r_; }

  // response_type=code, client_id, redirect_uri (when set), scope, state, nonce; nothing else.
  std::string AdresseAutorisation(std::string_view etat, std::string_view nonce) const;

  // Authorization-code grant. The client authentication follows what discovery announces; when
  // it announces nothing usable, HTTP Basic is tried first and the form body after a refusal of
  // the client, and the style that worked is kept for the next exchanges.
  std::expected<JetonsOIDC, Erreur> EchangerCode(const Contexte& ctx, std::string_view code) const;

  // Compact JWS signed RS256 by a key of the provider's set, issuer, audience, expiry, issue time.
  std::expected<ClaimsOIDC, Erreur> VerifierIDToken(const Contexte& ctx, std::string_view jeton) const;

  StyleAuthJeton StyleRetenu() const { return style_.load(); }

 private:
  ClientOIDC(ClientHttp http, DecouverteOIDC d, ReglagesOIDC r);
  std::expected<void, Erreur> LireCles(const Contexte& ctx) const;
  std::shared_ptr<const ClesJWKS> Cles() const;

  ClientHttp http_;
  DecouverteOIDC d_;
  ReglagesOIDC r_;
  mutable std::atomic<StyleAuthJeton> style_{StyleAuthJeton::Inconnu};
  // The key set is replaced whole, so a verification holds the set it started with.
  mutable std::mutex mu_;
  mutable std::shared_ptr<const ClesJWKS> cles_;
  mutable std::chrono::steady_clock::time_point luesLe_{};
};

}  // namespace plateforme
