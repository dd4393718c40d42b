// velkor-api: start-up reads the environment once, builds the server record, opens persistence,
// arms the optional services, builds the route table and serves plain HTTP until the listener fails
// or a stop signal comes; then it drains within a bound and ends with status 0.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "internal/mesures/mesures_depot_memoire.hpp"
#include "internal/mesures/mesures_depot_pg.hpp"
#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "plateforme/http/routeur.hpp"
#include "plateforme/http/serveur.hpp"
#include "outils/collection/collection.hpp"
#include "racine/arret.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "racine/transverse/cli_import.hpp"
#include "racine/config.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/db.hpp"
#include "racine/depot/depot_memoire.hpp"
#include "racine/depot/depot_pg.hpp"
#include "racine/environnement.hpp"
#include "racine/enveloppes.hpp"
#include "racine/transverse/facade_analyses.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/transverse/google.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/transverse/mesures.hpp"
#include "racine/transverse/purge_depots.hpp"
#include "racine/porte_service.hpp"
#include "racine/transverse/recette.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/stockage.hpp"

namespace {
// The readiness view of the pool.
class PingDuPool final : public Pinger {
 public:
  explicit PingDuPool(pg::Pool& pool) : pool_(pool) {}
  std::expected<void, Erreur> Ping(const Contexte& ctx) override { return pool_.Ping(ctx); }

 private:
  pg::Pool& pool_;
};
}  // namespace

int main() {
  // First, before any thread is started: every thread then leaves the stop signals to it.
  SignauxDArret signaux;
  const Environnement env = EnvironnementDuProcessus();
  const DelaisArret delaisArret = delaisArretDepuisEnv(env);
  const Contexte fond;  // start-up's own context: no deadline
  const std::string adresseBrute = env("VELKOR_API_ADDR");
  // The importer's collection tables: built here, read by nothing in the server.
  [[maybe_unused]] const collection::Tables tablesDeCollection = collection::ConstruireTables();
  // 2: the import gate, before anything else is opened.
  const std::string drapeauImport = env("VELKOR_IMPORT_CLI");
  auto [porteImportCLI, descriptionImport] =
      construirePorteImport(drapeauImport, env("VELKOR_IMPORT_CLI_SECRET"), env("VELKOR_IMPORT_CLI_COMPTES"));

  auto [porte, descriptionPorte] = porteServiceDepuisEnv(env);
  Journal("porte de service (vignettes) : {}", descriptionPorte);
  auto [geocodeur, statutGeocodeur] = geocodage::DepuisEnv(env("VELKOR_GEOCODEUR_URL"));
  Journal("géocodeur des lieux : {}", statutGeocodeur);
  // 5: the acceptance mode, asked for and in a place where it may run.
  const std::string drapeauRecette = env("VELKOR_RECETTE");
  const DecisionRecette recette = recetteAutorisee(drapeauRecette, env("KUBERNETES_SERVICE_HOST"), env("VELKOR_NOEUD"),
                                                   noeudsDeRecette(env("VELKOR_NOEUDS_RECETTE")));

  Serveur s;
  s.cookieSecure = cookieSecureDepuisEnv(env);
  s.adminEmails = adminEmailsDepuisEnv(env("VELKOR_ADMIN_EMAILS"));
  s.moissonDanses = moissonDansesDepuisEnv(env);
  s.service = std::move(porte);
  s.importCLI = std::move(porteImportCLI);
  s.recette = recette.Active;
  s.origines = controleOrigineDepuisEnv(env);
  s.geocodeur = std::move(geocodeur);
  if (s.moissonDanses) {
    Journal("⚠ MOISSON DES DANSES ACTIVE — vérifier que l'information à la personne (RE-13) est livrée côté front");
  }
  if (auto ligne = lignePorteImport(drapeauImport, s.importCLI, descriptionImport)) { Journal("{}", *ligne); }

  // Read before persistence: the PostgreSQL store seals the HelloAsso tokens with its key.
  helloAssoLu helloasso = configHelloAssoDepuisEnv(env);

  // Persistence: the pool and its migrations, or the in-memory state when no pool can be opened.
  std::unique_ptr<pg::Pool> pool;
  std::unique_ptr<PingDuPool> ping;
  std::unique_ptr<Depot> depot;
  std::unique_ptr<mesures::Depot> magasinMesures;
  if (auto ouvert = openDB(fond, LireEnvBase()); !ouvert) {
    Journal("⚠ base non configurée ({}) — dépôt MÉMOIRE, /readyz 503 (dev local)", ouvert.error().Message());
    depot = NewDepotMemoire();
    magasinMesures = mesures::NewDepotMemoire();
  } else {
    pool = std::move(*ouvert);
    ping = std::make_unique<PingDuPool>(*pool);
    s.db = ping.get();
    depot = std::make_unique<DepotPg>(*pool, helloasso.coffre);
    magasinMesures = mesures::NewDepotPg(*pool);
    if (auto m = applyMigrations(fond, *pool); !m) {
      JournalFatal("migrations (base joignable ?) : {}", m.error().Message());
    }
  }
  s.depot = depot.get();
  // Drawn by the first process over this store, read by the others: a flow started on one server
  // completes on another.
  auto cleFlux = cleDesFlux(fond, *depot);
  if (!cleFlux) { JournalFatal("clé des flux de connexion : {}", cleFlux.error().Message()); }
  s.cleFlux = std::move(*cleFlux);
  s.mesures = magasinMesures.get();
  depot->RelierMesures(s.mesures);
  // 10: the measurements purge, at once and then every day for the life of the process.
  auto purgeMesures = purgerLesMesures(fond, *s.mesures);

  auto google = configurerGoogle(fond, env);
  if (auto ligne = ligneGoogle(google)) { Journal("{}", *ligne); }
  if (google) { s.google = *google; }

  courrierDemarrage courrier = courrierDepuisEnv(env);
  s.courrier = std::move(courrier.courrier);
  s.courrierActif = courrier.courrierActif;
  Journal("{}", courrier.ligne);

  // 13: HelloAsso.
  if (helloasso.ligne) { Journal("{}", *helloasso.ligne); }
  s.helloasso = helloasso.config;

  const std::string adresse = adresseBrute.empty() ? ":8481" : adresseBrute;
  StockageArme stockage = armerStockage(env, adresse);
  for (const std::string& ligne : stockage.Lignes) { Journal("{}", ligne); }
  s.stockage = std::move(stockage.Magasin);
  s.magasinServi = stockage.Memoire;
  // The expired reservations, every hour for the life of the process.
  const groupeStockage stockageDesPurges(s);
  auto purgeDepots = purgerLesDepotsExpires(stockageDesPurges.handlers, fond);

  // 17: the analysis job service.
  AnalysesArmees analyses = armerAnalyses(env);
  if (analyses.Ligne) { Journal("{}", *analyses.Ligne); }
  s.analyses = std::move(analyses.Facade);

  // 18: the personas before the listener opens, then their bytes in the background once the store answers.
  if (auto ligne = ligneRecette(drapeauRecette, recette)) { Journal("{}", *ligne); }
  if (s.recette) {
    synthetiserPersonas(*s.depot, fond);
    std::thread([depot = s.depot, magasin = s.stockage.get(), fond] {
      semerLesOctetsQuandLeMagasinRepond(*depot, magasin, fond);
    }).detach();
  }

  Journal("velkor-api sur {}", adresse);

  plateforme::Routeur mux;
  Handler racine = routes(s, mux);

  const unsigned coeurs = std::max(1u, std::thread::hardware_concurrency());
  plateforme::OptionsServeur options;
  options.Adresse = adresse;
  options.FilsReseau = coeurs;  // one event loop per core
  // Handlers may block on PostgreSQL: more workers than cores, but bounded.
  options.FilsTravail = std::clamp(4 * coeurs, 8u, 64u);
  // Load bounds of the listener (robustness): a quick 503 beyond them, never an unbounded queue.
  options.ConnexionsMax = borneDepuisEnv(env("VELKOR_API_CONNEXIONS_MAX"), options.ConnexionsMax);
  options.RequetesEnAttenteMax = borneDepuisEnv(env("VELKOR_API_REQUETES_EN_ATTENTE_MAX"), options.RequetesEnAttenteMax);
  options.OptionsPour = [&mux](std::string_view methode, std::string_view chemin) {
    return mux.OptionsPour(methode, chemin);
  };
  // The wrapper around the table, and the listener's own answers, readable by the front end alike.
  armerCORS(env("VELKOR_API_CORS_ORIGIN"), racine, options);
  plateforme::ServeurHTTP http(options, racine);
  if (auto ok = http.Ecouter(); !ok) { JournalFatal("{}", ok.error()); }
  bilanCourrier courrierAuSignal;
  signaux.Armer(
      [&](std::string_view signal, std::chrono::steady_clock::time_point echeance) {
        s.arret->Annoncer();
        if (s.postier != nullptr) { courrierAuSignal = s.postier->Totaux(); }
        Journal("{} reçu : arrêt en cours — /readyz 503, écoute ouverte encore {} ms, délai {} ms", signal,
                std::min(delaisArret.Preavis, delaisArret.Delai).count(), delaisArret.Delai.count());
        http.Drainer(delaisArret.Preavis, echeance);
      },
      delaisArret.Delai);
  const std::string fin = http.Servir();
  const auto echeance = signaux.Echeance();
  if (!fin.empty() || !echeance) { JournalFatal("{}", fin); }
  finirArret(http.Bilan(),
             FondDuServeur{.postier = s.postier, .purge = purgeMesures.get(),
                           .purgeDepots = purgeDepots.get(), .pool = pool.get(),
                           .courrierAuSignal = courrierAuSignal},
             *echeance - delaisArret.Delai, *echeance);
}
