#pragma once
// Google sign-in: the OpenID Connect code flow, from the start route to the session cookie on the
// callback. Off unless GOOGLE_CLIENT_ID is set and the provider's discovery succeeded at start-up.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/identite/porte_idp.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "racine/config.hpp"

namespace plateforme { class ClientOIDC; }
class Depot;
struct Serveur;

inline constexpr std::string_view DecouverteGoogleParDefaut =
    "https://accounts.google.com/.well-known/openid-configuration";
inline constexpr std::string_view NomCookieFlux = "velkor_oidc";
inline constexpr std::chrono::seconds DureeFlux{600};

struct GoogleAuth {
  std::unique_ptr<plateforme::ClientOIDC> oidc{};  // the verifier and the OAuth settings, from discovery
  std::string appOrigin{};                         // prefix of every redirect of the flow, without a final "/"

  GoogleAuth();
  ~GoogleAuth();
};

// Null when GOOGLE_CLIENT_ID is empty; an error when discovery (or the first read of the
// provider's keys) fails. GOOGLE_DISCOVERY_URL points at another provider (tests use a local one).
std::expected<std::shared_ptr<const GoogleAuth>, Erreur> configurerGoogle(const Contexte& ctx,
                                                                          const Environnement& env);
// The start-up line for that outcome; nothing when Google is not configured at all.
std::optional<std::string> ligneGoogle(const std::expected<std::shared_ptr<const GoogleAuth>, Erreur>& g);

// The store's account operations seen as the reconciliation's port.
class comptesPourIdP final : public identite::ComptesPourIdP {
 public:
  explicit comptesPourIdP(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx, const std::string& email) override;
  std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) override;

 private:
  Depot& depot_;
};

std::expected<identite::Reconciliation, Erreur> reconcilierGoogle(const Contexte& ctx, Depot& depot,
                                                                  const identite::ClaimsIdP& claims);

// The two sign-in routes and the list of sign-in methods; built from the server once, at
// registration.
struct HandlersGoogle {
  identite::DepotEtatsConsommes& Etats;  // the states already spent, shared by every server
  identite::DepotIdentitesIdP& Identites;
  identite::ComptesPourIdP& Comptes;
  identite::Sessions Sessions;  // the session the callback opens; its cookie flag is the flow cookie's too
  const std::string& CleFlux;   // signs the flow cookie (flux_signes.hpp)
  std::shared_ptr<const GoogleAuth> Google{};  // absent: Google sign-in is off

  void Debut(Reponse& w, const Requete& r);
  void Callback(Reponse& w, const Requete& r);
  void Fournisseurs(Reponse& w, const Requete& r);
};

// "GET /v0/auth/google" and "GET /v0/auth/google/callback", registered whether Google is on or not.
void enregistrerRoutesGoogle(Multiplexeur& mux, const Serveur& s);
// "GET /v0/auth/fournisseurs".
void enregistrerRoutesFournisseurs(Multiplexeur& mux, const Serveur& s);
