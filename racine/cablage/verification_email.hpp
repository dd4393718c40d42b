#pragma once
// E-mail verification over the server: the adapters its handler group meets, and step 4 of the
// route table.
#include <optional>

#include "internal/identite/horloge.hpp"
#include "internal/identite/verification_email.hpp"
#include "internal/socle/http_fwd.hpp"
#include "racine/config.hpp"

class Depot;
struct Serveur;

// The store's CompteParID and MarquerEmailVerifie.
class comptesVerifiables final : public identite::ComptesVerifiables {
 public:
  explicit comptesVerifiables(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// The link and the return address, from VELKOR_API_ORIGINE_PUBLIQUE and VELKOR_API_APP_ORIGIN read
// again at each use (so a changed public address needs no restart).
class adressesPubliques final : public identite::Adresses {
 public:
  explicit adressesPubliques(Environnement env) : env_(std::move(env)) {}
  // The public origin, else the application's, each without its trailing "/"; then the path and
  // the escaped token.
  std::string LienDeVerification(std::string_view jeton) override;
  // The application's origin without its trailing "/", "/compte?verification=" and the outcome.
  std::string RetourApresVerification(std::string_view issue) override;

 private:
  Environnement env_;
};

// Registers the two routes only when the server's mailer really sends (courrierActif). Tests give
// their own environment and clock.
void enregistrerRoutesVerificationEmail(Multiplexeur& mux, Serveur& s, Environnement env = environnementDuProcessus(),
                                        identite::Horloge horloge = {});
