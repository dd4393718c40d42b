// What the gallery's first page costs PostgreSQL, with no server in the way, and what the best plan
// over the same tables would cost: the statements go out through the server's own pool, prepared,
// in one pipeline per transaction and read in binary format, as a request sends them.
//   bench_plancher_galerie CONNINFO DIGEST VARIANT CLIENTS SECONDS
// prints the transactions done; bench/run.sh reads the cluster's CPU around it. DIGEST is the
// digest of a live session of the bench account. The variants:
//   vide       SELECT 1: the protocol and the transaction alone
//   session    the session read as the guard sends it
//   page       the page's statement as the server sends it
//   requete    both in one batch: a request's whole share
//   videos     the page's 21 videos by the ordered range, nothing else
//   fiches     the same and each video's sheet by its key
//   liens      the same and each video's teachers' links by their key
// The last three are the floor of today's tables: each row read where it lies, by the one index
// scan the order needs, which the planner keeps only for large libraries (hence the settings each
// of their connections opens with). The teachers' names, one lookup each, are not counted.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/identite/depot_pg.hpp"
#include "internal/solo/depot_pg.hpp"
#include "internal/solo/galerie.hpp"
#include "plateforme/pg/pool.hpp"

namespace {

constexpr std::string_view kRangeOrdonne = " ORDER BY video.cree_le DESC, video.id DESC LIMIT 21";

// The floor's statements: the account named as the page names it, the rows in the page's order.
std::string plancher(std::string_view variante, const pg::Expression& compte) {
  const std::string range = fmt::format("SELECT * FROM video WHERE video.compte_id = {}{}", compte.Ecrire("$1"),
                                        kRangeOrdonne);
  if (variante == "videos") { return fmt::format("SELECT {} FROM ({}) video", solo::kColonnesVideoEnBinaire, range); }
  std::string sql = fmt::format("SELECT {}, {}", solo::kColonnesVideoEnBinaire, solo::kColonnesFicheEnBinaire);
  if (variante == "liens") { sql += ", ARRAY(SELECT prof_id FROM video_prof WHERE video_prof.video_id = video.id)"; }
  return sql + fmt::format(" FROM ({}) video LEFT JOIN qualification_video ON qualification_video.video_id = video.id"
                           " ORDER BY video.cree_le DESC, video.id DESC",
                           range);
}

[[noreturn]] void echec(std::string_view quoi) {
  fmt::print(stderr, "bench_plancher_galerie : {}\n", quoi);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) { echec("CONNINFO DIGEST VARIANT CLIENTS SECONDS attendus"); }
  const std::string hache = argv[2];
  const std::string_view variante = argv[3];
  const int clients = std::atoi(argv[4]);
  const auto duree = std::chrono::seconds(std::atoi(argv[5]));

  const identite::InstructionSession session = identite::InstructionCompteDeSession(hache);
  // The page bench/wrk/galerie.lua asks for: 20 videos, and the one more that tells whether others follow.
  auto page = solo::InstructionPageGalerie(solo::FiltreGalerie{.Limite = 20}, identite::CompteDuJeton(hache));
  if (!page) { echec(page.error().Message()); }
  const std::string sqlPlancher = plancher(variante, identite::CompteDuJeton(hache));
  const std::vector<pg::Parametre> argsPlancher{identite::CompteDuJeton(hache).Valeur()};
  const std::string_view un = "SELECT 1";

  std::vector<pg::Instruction> lot;
  const bool auPlancher = variante == "videos" || variante == "fiches" || variante == "liens";
  if (variante == "vide") { lot.push_back({un, {}, true}); }
  if (variante == "session" || variante == "requete") { lot.push_back({session.Sql, session.Args, true}); }
  if (variante == "page" || variante == "requete") { lot.push_back({page->Sql, page->Args, true}); }
  if (auPlancher) { lot.push_back({sqlPlancher, argsPlancher, true}); }
  if (lot.empty()) { echec(fmt::format("variante inconnue : {}", variante)); }

  pg::Reglages r{.Conninfo = argv[1], .Taille = clients};
  if (auPlancher) {
    r.ApresConnexion = [](pg::Connexion& c) -> std::expected<void, Erreur> {
      return c.ExecuterScript("SET enable_bitmapscan = off; SET enable_seqscan = off; SET enable_sort = off");
    };
  }
  auto pool = pg::Pool::Ouvrir(r);
  if (!pool) { echec(pool.error().Message()); }

  // One unmeasured batch per client first: each connection prepares its statements and checks that
  // the session is live (a page without one reads no row and would cost next to nothing).
  std::atomic<long> faites{0};
  std::atomic<bool> panne{false};
  auto client = [&](bool mesure) {
    auto e = (*pool)->Emprunter(Contexte{});
    if (!e) { return panne.store(true); }
    const auto fin = std::chrono::steady_clock::now() + duree;
    long n = 0;
    do {
      auto lu = (*e)->EnvoyerEnLot(lot);
      if (!lu || lu->back().empty()) { return panne.store(true); }
      ++n;
    } while (mesure && std::chrono::steady_clock::now() < fin);
    if (mesure) { faites += n; }
  };
  for (bool mesure : {false, true}) {
    std::vector<std::jthread> fils;
    for (int i = 0; i < clients; ++i) { fils.emplace_back(client, mesure); }
  }
  if (panne) { echec("un lot a échoué ou n'a lu aucune ligne (session expirée ?)"); }
  fmt::print("{}\n", faites.load());
}
