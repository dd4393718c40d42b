// One export per account at a time on PostgreSQL, whichever server process runs it: a lease row,
// so that no connection is held while the reader downloads. The token tells this export's row from
// the one of an export that took it over after it lapsed.
#include <chrono>

#include "internal/socle/journal.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite_pg.hpp"

namespace {
// One statement: of two exports that start at once, one inserts and the other finds the row held.
constexpr std::string_view kPrendre =
    "INSERT INTO export_en_cours (compte_id, jeton, expire_le) "
    "VALUES ($1::uuid, gen_random_uuid(), now() + make_interval(secs => $2::int)) "
    "ON CONFLICT (compte_id) DO UPDATE SET jeton = EXCLUDED.jeton, expire_le = EXCLUDED.expire_le "
    "WHERE export_en_cours.expire_le <= now() RETURNING jeton::text";
constexpr std::string_view kRenouveler =
    "UPDATE export_en_cours SET expire_le = now() + make_interval(secs => $3::int) "
    "WHERE compte_id = $1::uuid AND jeton = $2::uuid";
constexpr std::string_view kRendre = "DELETE FROM export_en_cours WHERE compte_id = $1::uuid AND jeton = $2::uuid";

// The mark is given back even when the request that held it is gone: a context of its own, short
// so that an unreachable server holds the source's end only briefly; a row left behind lapses.
constexpr auto kDelaiRendre = std::chrono::seconds(5);

class marquePg : public MarqueDExport {
 public:
  marquePg(pg::Pool& pool, std::string compteID, std::string jeton)
      : pool_(pool), compteID_(std::move(compteID)), jeton_(std::move(jeton)) {}
  ~marquePg() override {
    if (auto r = pool_.Executer(Contexte{}.AvecDelai(kDelaiRendre), kRendre, compteID_, jeton_); !r) {
      Journal("marque d'export du compte {} non rendue (elle expirera) : {}", compteID_, r.error().Message());
    }
  }
  std::expected<void, Erreur> Renouveler(const Contexte& ctx) override {
    auto n = pool_.Executer(ctx, kRenouveler, compteID_, jeton_, static_cast<int>(DureeMarqueExport.count()));
    if (!n) { return std::unexpected(n.error()); }
    if (*n == 0) { return std::unexpected(Erreur("marque d'export perdue")); }
    return {};
  }

 private:
  pg::Pool& pool_;
  std::string compteID_, jeton_;
};
}  // namespace

std::expected<std::unique_ptr<MarqueDExport>, Erreur> DepotPg::PrendreLExport(const Contexte& ctx,
                                                                               const std::string& compteID) {
  auto jeton = pg::AuPlusUne(
      etat_.Pool.UneLigne(ctx, kPrendre, compteID, static_cast<int>(DureeMarqueExport.count())),
      [](const pg::Ligne& l) { return l.Texte(0); });
  if (!jeton) { return std::unexpected(jeton.error()); }
  if (!*jeton) { return std::unexpected(Erreur(ErrExportEnCours)); }
  return std::make_unique<marquePg>(etat_.Pool, compteID, std::move(**jeton));
}
