#pragma once
// The one server record, built at start-up and only read afterwards.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "internal/identite/porte_locale.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "racine/controle_origine.hpp"
#include "racine/etat_arret.hpp"
#include "racine/places_comptes.hpp"
#include "racine/transverse/courrier.hpp"

class Depot;
struct GoogleAuth;
struct ConfigHelloAsso;
class magasinMemoire;
struct groupeStockage;
class postierDuCourrier;
struct PorteService;
struct PorteImport;
namespace mesures { struct Depot; }
namespace geocodage { class Client; }

// The readiness view of the pool.
struct Pinger {
  virtual ~Pinger() = default;
  virtual std::expected<void, Erreur> Ping(const Contexte& ctx) = 0;
};

// A handler that may run for a machine caller, with no account (requireServiceOuAdmin).
using HandlerServiceOuCompte = std::function<void(Reponse&, const Requete&, const Compte*)>;

// The server is the guards every area's registration receives (authz.cpp). The features it arms
// are held by pointer: their headers include this one.
struct Serveur : public Gardes {
  Pinger* db = nullptr;     // absent in memory mode
  Depot* depot = nullptr;   // the composite repository, set by poserDepot before any route is served
  std::shared_ptr<const PorteService> service{};  // absent when the service gate is closed
  bool cookieSecure = true;
  std::unique_ptr<Courrier> courrier{};  // the SMTP mailer or the log-only one; never absent once started
  bool courrierActif = false;            // true only when the SMTP mailer is armed
  std::set<std::string, std::less<>> adminEmails{};
  std::unique_ptr<solo::MagasinObjets> stockage{};  // S3-compatible, in-memory, or absent
  magasinMemoire* magasinServi = nullptr;           // the same object when it is the in-memory store
  // The storage operations over the depot and that store (stockage_routes.hpp), built with the depot.
  std::shared_ptr<const groupeStockage> operationsStockage{};
  std::unique_ptr<solo::FacadeAnalyses> analyses{};  // the analysis job service, or absent
  bool moissonDanses = false;
  ControleOrigine origines{};  // who may send writes carrying an Origin header
  std::shared_ptr<const GoogleAuth> google{};            // absent when Google sign-in is off (google.hpp)
  std::shared_ptr<const geocodage::Client> geocodeur{};  // absent when the geocoder is dormant
  std::shared_ptr<const ConfigHelloAsso> helloasso{};    // absent when HelloAsso is off (helloasso.hpp)
  // Every argon2id derivation of the process queues here: at most one per core at once, or per CPU
  // the process may use once main has sized it.
  std::shared_ptr<identite::Derivations> argon = std::make_shared<identite::Derivations>();
  // The handler places each account holds in this process (authz.cpp).
  std::shared_ptr<PlacesParCompte> places = std::make_shared<PlacesParCompte>();
  mesures::Depot* mesures = nullptr;  // the measurements' store beside the depot; start-up always sets one
  std::shared_ptr<const PorteImport> importCLI{};  // absent when the import gate is closed
  bool recette = false;                    // acceptance mode allowed and on
  // Set by the first stop signal; the readiness probe answers 503 from then on.
  std::shared_ptr<EtatArret> arret = std::make_shared<EtatArret>();
  // The verification mail queue over the mailer, armed with it when it really sends (postier.hpp):
  // the stop empties it.
  std::shared_ptr<postierDuCourrier> postier{};
  // The key of the sign-in flows' cookies, the same in every process over one store (flux_signes.hpp).
  std::string cleFlux{};

  // Gardes
  Handler Admin(HandlerCompte h) override;
  Handler Auth(HandlerCompte h) override;
  Handler Conditions(HandlerCompte h) override;
  Handler Membre(HandlerCompte h) override;
  Handler Session(HandlerCompte h) override;

  // The service gate proves the request (the handler gets no account), or it must pass Admin.
  Handler requireServiceOuAdmin(HandlerServiceOuCompte h);
  // The import gate: its bearer secret in place of a session, for the listed account the request
  // names, with the checks and the places of the guards.
  Handler requireImport(HandlerCompte h);
  // A listed, normalised primary e-mail that has been verified; false for no account.
  bool estAdmin(const Compte* c) const;

  // The composite repository and the storage operations over it, set together once, before any
  // route or service is armed: the storage routes, the back office's, the import gate's, the
  // thumbnail addresses and the hourly purge all read the group as there (stockage_routes.cpp).
  void poserDepot(Depot& d);

  // Sessions over the server's store (auth.cpp).
  // The account a session read gives, or nothing where the server's rules open nothing with it.
  std::optional<Compte> compteOuvert(std::optional<Compte> lu) const;
  // The new session's Set-Cookie value.
  std::expected<std::string, Erreur> ouvrirSession(const Contexte& ctx, const Requete& r,
                                                   const std::string& compteID) const;
  // The Set-Cookie value that ends the browser's session.
  std::string cookieSessionEfface() const;

 protected:
  // Gardes
  void GarderAuthSur(Reponse& w, const Requete& r, const LectureDeCompte& lire, const HandlerCompte& h) override;
};
