// The vocabulary's part of an account's erasure on PostgreSQL: the glossary versions it published and
// the dances it set aside stay, their author's address rewritten. Runs while the account row is there.
#include "internal/commun/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace commun {

namespace {

constexpr std::string_view kPseudonymiserGlossaire =
    "UPDATE glossaire_version SET publie_par = 'compte supprimé' "
    "WHERE publie_par = (SELECT email_principal FROM compte WHERE id = $1::uuid)";
constexpr std::string_view kPseudonymiserDanses =
    "UPDATE danse_ecartee SET par = 'compte supprimé' "
    "WHERE par = (SELECT email_principal FROM compte WHERE id = $1::uuid)";

}  // namespace

std::expected<void, Erreur> VocabulairePg::OublierCompte(pg::Transaction& tx, const std::string& compteID) {
  for (std::string_view sql : {kPseudonymiserGlossaire, kPseudonymiserDanses}) {
    if (auto r = tx.Executer(sql, compteID); !r) { return std::unexpected(r.error()); }
  }
  return {};
}

}  // namespace commun
