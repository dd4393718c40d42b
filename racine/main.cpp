// velkor-api: start-up reads the environment once, builds the server record, opens persistence,
// arms the optional services, builds the route table and serves plain HTTP until the listener fails
// or a stop signal comes; then it drains within a bound and ends with status 0.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "internal/mesures/depot_memoire.hpp"
#include "internal/mesures/depot_pg.hpp"
#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "plateforme/http/routeur.hpp"
#include "plateforme/http/serveur.hpp"
#include "outils/collection/collection.hpp"
#include "racine/arret.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "racine/transverse/porte_import.hpp"
#include "racine/config.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/db.hpp"
#include "racine/descripteurs.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/environnement.hpp"
#include "racine/enveloppes.hpp"
#include "racine/transverse/facade_analyses.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/transverse/google.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/transverse/mesures.hpp"
#include "racine/transverse/postier.hpp"
#include "racine/transverse/processeurs.hpp"
#include "racine/transverse/purge_depots.hpp"
#include "racine/porte_service.hpp"
#include "racine/transverse/recette.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/choix_magasin.hpp"

namespace {
// The readiness view of the pool.
class PingDuPool final : public Pinger {
 public:
  explicit PingDuPool(pg::Pool& pool) : pool_(pool) {}
  std::expected<void, Erreur> Ping(const Contexte& ctx) override { return pool_.Ping(ctx); }

 private:
  pg::Pool& pool_;
};

// The settings read before anything is opened: the gates, the geocoder, the acceptance mode and the
// server's flags. What the acceptance mode decided is kept for its line and its personas.
struct ReglagesLus {
  std::string drapeauRecette;
  DecisionRecette recette;
};

ReglagesLus lireLesReglages(const Environnement& env, Serveur& s) {
  // The import gate, before anything else is opened.
  const std::string drapeauImport = env("VELKOR_IMPORT_CLI");
  auto [porteImportCLI, descriptionImport] =
      construirePorteImport(drapeauImport, env("VELKOR_IMPORT_CLI_SECRET"), env("VELKOR_IMPORT_CLI_COMPTES"));
  auto [porte, descriptionPorte] = porteServiceDepuisEnv(env);
  Journal("porte de service (vignettes) : {}", descriptionPorte);
  auto [geocodeur, statutGeocodeur] = geocodage::DepuisEnv(env("VELKOR_GEOCODEUR_URL"));
  Journal("géocodeur des lieux : {}", statutGeocodeur);
  // The acceptance mode, asked for and in a place where it may run.
  ReglagesLus lus{.drapeauRecette = env("VELKOR_RECETTE"), .recette = {}};
  lus.recette = recetteAutorisee(lus.drapeauRecette, env("KUBERNETES_SERVICE_HOST"), env("VELKOR_NOEUD"),
                                 noeudsDeRecette(env("VELKOR_NOEUDS_RECETTE")));

  s.cookieSecure = cookieSecureDepuisEnv(env);
  s.adminEmails = adminEmailsDepuisEnv(env("VELKOR_ADMIN_EMAILS"));
  s.moissonDanses = moissonDansesDepuisEnv(env);
  s.service = std::move(porte);
  s.importCLI = std::move(porteImportCLI);
  s.recette = lus.recette.Active;
  s.origines = controleOrigineDepuisEnv(env);
  s.geocodeur = std::move(geocodeur);
  if (s.moissonDanses) {
    Journal("⚠ MOISSON DES DANSES ACTIVE — vérifier que l'information à la personne (RE-13) est livrée côté front");
  }
  if (auto ligne = lignePorteImport(drapeauImport, s.importCLI, descriptionImport)) { Journal("{}", *ligne); }
  return lus;
}

// The stores the server record points into; they live as long as main.
struct Persistance {
  std::unique_ptr<pg::Pool> pool;
  std::unique_ptr<PingDuPool> ping;
  std::unique_ptr<Depot> depot;
  std::unique_ptr<mesures::Depot> mesures;
};

// The pool and its migrations, or the in-memory state when no pool can be opened; then the flows' key.
Persistance ouvrirLaPersistance(const Contexte& fond, Serveur& s, const HelloAssoLu& helloasso) {
  Persistance p;
  if (auto ouvert = openDB(fond, lireEnvBase()); !ouvert) {
    Journal("⚠ base non configurée ({}) — dépôt MÉMOIRE, /readyz 503 (dev local)", ouvert.error().Message());
    p.depot = NewDepotMemoire();
    p.mesures = mesures::NewDepotMemoire();
  } else {
    p.pool = std::move(*ouvert);
    p.ping = std::make_unique<PingDuPool>(*p.pool);
    s.db = p.ping.get();
    p.depot = std::make_unique<DepotPg>(*p.pool, helloasso.coffre);
    p.mesures = mesures::NewDepotPg(*p.pool);
    if (auto m = applyMigrations(fond, *p.pool); !m) {
      JournalFatal("migrations (base joignable ?) : {}", m.error().Message());
    }
  }
  s.poserDepot(*p.depot);
  // Drawn by the first process over this store, read by the others: a flow started on one server
  // completes on another.
  auto cleFlux = cleDesFlux(fond, *p.depot);
  if (!cleFlux) { JournalFatal("clé des flux de connexion : {}", cleFlux.error().Message()); }
  s.cleFlux = std::move(*cleFlux);
  s.mesures = p.mesures.get();
  p.depot->RelierMesures(s.mesures);
  return p;
}

// The optional outside services: Google sign-in, mail, HelloAsso, the object store, the job service.
void armerLesServices(const Contexte& fond, const Environnement& env, const std::string& adresse,
                      const HelloAssoLu& helloasso, Serveur& s) {
  auto google = configurerGoogle(fond, env);
  if (auto ligne = ligneGoogle(google)) { Journal("{}", *ligne); }
  if (google) { s.google = *google; }

  CourrierDemarrage courrier = courrierDepuisEnv(env);
  Journal("{}", courrier.ligne);
  armerLeCourrier(s, std::move(courrier));

  if (helloasso.ligne) { Journal("{}", *helloasso.ligne); }
  s.helloasso = helloasso.config;

  StockageArme stockage = armerStockage(env, adresse);
  for (const std::string& ligne : stockage.Lignes) { Journal("{}", ligne); }
  s.stockage = std::move(stockage.Magasin);
  s.magasinServi = stockage.Memoire;

  AnalysesArmees analyses = armerAnalyses(env);
  if (analyses.Ligne) { Journal("{}", *analyses.Ligne); }
  s.analyses = std::move(analyses.Facade);
}

// The personas before the listener opens, then their bytes in the background once the store answers.
// Over a database the synthesis holds a lock of its own: processes started together would otherwise
// each find the circle's feed empty, and each write its announcement.
void lancerLaRecette(const Contexte& fond, const ReglagesLus& lus, const Serveur& s, pg::Pool* pool) {
  if (auto ligne = ligneRecette(lus.drapeauRecette, lus.recette)) { Journal("{}", *ligne); }
  if (!s.recette) { return; }
  if (pool == nullptr) {
    synthetiserPersonas(*s.depot, fond);
  } else if (auto ok =
                 sousVerrouConsultatif(fond, *pool, kCleVerrouRecette, [&] { synthetiserPersonas(*s.depot, fond); });
             !ok) {
    Journal("recette: personas non synthétisés, verrou de la base indisponible: {}", ok.error().Message());
  }
  std::thread([depot = s.depot, magasin = s.stockage.get(), fond] {
    semerLesOctetsQuandLeMagasinRepond(*depot, magasin, fond);
  }).detach();
}

// The connection bound asked for, held within the open files the process may hold (raised at start):
// past them accepts would fail, and a new client would find no room even when idle connections could
// make some. One line says when it is lowered.
std::size_t connexionsMaxTenues(const Environnement& env, std::optional<std::uint64_t> limiteDeFichiers,
                                const pg::Pool* pool, unsigned boucles) {
  const std::size_t demandees =
      borneDepuisEnv(env("VELKOR_API_CONNEXIONS_MAX"), plateforme::OptionsServeur{}.ConnexionsMax);
  if (!limiteDeFichiers) { return demandees; }
  const DescripteursFixes fixes{.Pool = pool == nullptr ? 0u : static_cast<std::size_t>(pool->Taille()),
                                .Boucles = boucles};
  const std::size_t permises = connexionsPermises(demandees, *limiteDeFichiers, fixes);
  if (auto ligne = ligneConnexionsAbaissees(demandees, permises, *limiteDeFichiers)) { Journal("{}", *ligne); }
  return permises;
}

// The listener's settings: its threads, its load bounds, the preflight's methods and the CORS headers
// of its own answers.
plateforme::OptionsServeur optionsDeLEcoute(const Environnement& env, const std::string& adresse,
                                            std::size_t connexionsMax, const plateforme::Routeur& mux,
                                            plateforme::OrigineCroisee cors, unsigned processeurs,
                                            const FilsDeTravail& fils) {
  plateforme::OptionsServeur options;
  options.Adresse = adresse;
  options.FilsReseau = processeurs;  // the event loops new connections share, one per CPU
  options.FilsTravail = fils.Nombre;
  options.FilsCalcul = processeurs;
  // Load bounds of the listener (robustness): a quick 503 beyond them, never an unbounded queue.
  options.ConnexionsMax = connexionsMax;
  options.RequetesEnAttenteMax =
      borneDepuisEnv(env("VELKOR_API_REQUETES_EN_ATTENTE_MAX"), options.RequetesEnAttenteMax);
  options.ReponsesOctetsMax = borneDepuisEnv(env("VELKOR_API_REPONSES_OCTETS_MAX"), options.ReponsesOctetsMax);
  options.OptionsPour = [&mux](std::string_view methode, std::string_view chemin) {
    return mux.OptionsPour(methode, chemin);
  };
  options.CORS = std::move(cors);
  return options;
}
}  // namespace

int main() {
  // First, before any thread is started: every thread then leaves the stop signals to it.
  SignauxDArret signaux;
  // Raised before anything is opened; the connection bound is held within it below.
  const std::optional<std::uint64_t> limiteDeFichiers = leverLaLimiteDeFichiers();
  const Environnement env = environnementDuProcessus();
  const DelaisArret delaisArret = delaisArretDepuisEnv(env);
  const Contexte fond;  // start-up's own context: no deadline
  const std::string adresseBrute = env("VELKOR_API_ADDR");
  const std::string adresse = adresseBrute.empty() ? ":8481" : adresseBrute;
  // The importer's collection tables: built here, read by nothing in the server.
  [[maybe_unused]] const collection::Tables tablesDeCollection = collection::ConstruireTables();

  Serveur s;
  const ProcesseursPermis permis = processeursDuProcessus();
  const unsigned processeurs = permis.Nombre();
  const FilsDeTravail fils = filsDeTravail(env("VELKOR_API_FILS_TRAVAIL"), processeurs);
  s.argon = std::make_shared<identite::Derivations>(processeurs);
  const ReglagesLus reglages = lireLesReglages(env, s);
  // Read before persistence: the PostgreSQL store seals the HelloAsso tokens with its key.
  const HelloAssoLu helloasso = configHelloAssoDepuisEnv(env);
  const Persistance persistance = ouvrirLaPersistance(fond, s, helloasso);
  // The measurements purge, at once and then every day for the life of the process.
  auto purgeMesures = purgerLesMesures(fond, *s.mesures);
  armerLesServices(fond, env, adresse, helloasso, s);
  // The expired reservations, every hour for the life of the process, through the storage
  // operations the routes then share.
  auto purgeDepots = purgerLesDepotsExpires(s.operationsStockage->purge, fond);
  lancerLaRecette(fond, reglages, s, persistance.pool.get());

  const std::size_t connexionsMax = connexionsMaxTenues(env, limiteDeFichiers, persistance.pool.get(), processeurs);
  Journal("{}", ligneDesFils(fils, permis));
  Journal("velkor-api sur {}", adresse);
  plateforme::Routeur mux;
  // The table wrapped once, whole, before the listener takes it; the listener's own answers get the
  // same CORS headers, readable by the front end alike.
  RacineServie servie = armerCORS(env("VELKOR_API_CORS_ORIGIN"), routes(s, mux));
  plateforme::ServeurHTTP http(
      optionsDeLEcoute(env, adresse, connexionsMax, mux, std::move(servie.CORS), processeurs, fils),
      std::move(servie.Racine));
  if (auto ok = http.Ecouter(); !ok) { JournalFatal("{}", ok.error()); }
  BilanCourrier courrierAuSignal;
  signaux.Armer(
      [&](std::string_view signal, std::chrono::steady_clock::time_point echeance) {
        // The listener first: once /readyz answers 503, every answer, that one included, closes its connection.
        http.Drainer(delaisArret.Preavis, echeance);
        s.arret->Annoncer();
        if (s.postier != nullptr) { courrierAuSignal = s.postier->Totaux(); }
        Journal("{} reçu : arrêt en cours — /readyz 503, écoute ouverte encore {} ms, délai {} ms", signal,
                std::min(delaisArret.Preavis, delaisArret.Delai).count(), delaisArret.Delai.count());
      },
      delaisArret.Delai);
  const std::string fin = http.Servir();
  const auto echeance = signaux.Echeance();
  if (!fin.empty() || !echeance) { JournalFatal("{}", fin); }
  finirArret(http.Bilan(),
             FondDuServeur{.postier = s.postier.get(), .purge = purgeMesures.get(),
                           .purgeDepots = purgeDepots.get(), .pool = persistance.pool.get(),
                           .courrierAuSignal = courrierAuSignal},
             *echeance - delaisArret.Delai, *echeance);
}
