#pragma once
// Outgoing transactional mail: the SMTP mailer when a relay is configured, the log-only mailer
// otherwise. Whether real mail is possible decides whether the e-mail verification routes exist.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/erreur.hpp"
#include "racine/config.hpp"

struct Message {
  std::string Destinataire{};
  std::string Sujet{};
  std::string Texte{};  // plain text
};

class Courrier {
 public:
  virtual ~Courrier() = default;
  // Neither retries nor queues: the caller decides what a failure means for its client.
  virtual std::expected<void, Erreur> Envoyer(const Contexte& ctx, const Message& m) = 0;
};

struct ConfigCourrier {
  std::string Hote{};
  std::string Port{};
  std::string Utilisateur{};
  std::string MotDePasse{};  // never logged
  std::string Expediteur{};  // "a@b" or "Nom <a@b>", written as is in From
  std::string RepondreA{};   // Reply-To, only when non-empty
};

// None when VELKOR_MAIL_HOTE or VELKOR_MAIL_EXPEDITEUR is empty after trimming; port "587" by default.
std::optional<ConfigCourrier> configCourrierDepuisEnv(const Environnement& env);

// How the SMTP mailer reaches its relay, beyond the settings: bounds on every exchange, and the
// certificate authorities to trust (empty: the system's; tests give their own).
struct TransportCourrier {
  std::chrono::milliseconds DelaiConnexion{std::chrono::seconds(10)};
  std::chrono::milliseconds DelaiTotal{std::chrono::seconds(60)};
  std::string FichierAC{};
};

class courrierSMTP final : public Courrier {
 public:
  explicit courrierSMTP(ConfigCourrier c, TransportCourrier t = {}) : cfg(std::move(c)), transport_(std::move(t)) {}
  std::expected<void, Erreur> Envoyer(const Contexte& ctx, const Message& m) override;

  const ConfigCourrier cfg;

 private:
  TransportCourrier transport_;
};
std::unique_ptr<courrierSMTP> newCourrierSMTP(ConfigCourrier cfg, TransportCourrier t = {});

// Logs one line per message (recipient and subject, never the body) and sends nothing.
class courrierJournal final : public Courrier {
 public:
  std::expected<void, Erreur> Envoyer(const Contexte& ctx, const Message& m) override;
};

// The address of a sender parsed as one RFC 5322 address ("Nom <a@b>" gives "a@b"); the value
// unchanged when it does not parse.
std::string adresseNue(std::string_view expediteur);

// Header block (From, Reply-To when set, To, Subject, MIME-Version, Content-Type), empty line, body.
// A subject with non-ASCII bytes is written as RFC 2047 encoded words. Header values are assumed
// free of line breaks: Envoyer refuses them before building anything.
std::string corpsRFC5322(const ConfigCourrier& cfg, const Message& m);

// The mailer start-up arms, whether it really sends, and the line start-up logs about it.
struct CourrierDemarrage {
  std::unique_ptr<Courrier> courrier{};
  bool courrierActif = false;
  std::string ligne{};
};
CourrierDemarrage courrierDepuisEnv(const Environnement& env);
