// The account's erasure on PostgreSQL: the composite's own operation, one transaction. The first
// six statements select by the account's identifier and e-mail, which the last one erases; the
// foreign keys then cascade or detach as each table's schema says. The export's reads share one
// snapshot.
#include "plateforme/pg/pool.hpp"
#include "racine/depot/depot_pg.hpp"

namespace {

constexpr std::string_view kArchiverEspaces =
    "UPDATE espace SET statut = 'archive', archive_le = COALESCE(archive_le, now()) "
    "WHERE animateur_id = $1::uuid AND statut <> 'archive'";
constexpr std::string_view kAnnulerSessions =
    "UPDATE session_entrainement SET statut = 'annulee', annulee_le = COALESCE(annulee_le, now()) "
    "WHERE organisateur_id = $1::uuid AND statut <> 'annulee'";
constexpr std::string_view kPseudonymiserGlossaire =
    "UPDATE glossaire_version SET publie_par = 'compte supprimé' "
    "WHERE publie_par = (SELECT email_principal FROM compte WHERE id = $1::uuid)";
constexpr std::string_view kPseudonymiserDanses =
    "UPDATE danse_ecartee SET par = 'compte supprimé' "
    "WHERE par = (SELECT email_principal FROM compte WHERE id = $1::uuid)";
constexpr std::string_view kDetacherSignaleur =
    "UPDATE signalement SET signaleur_id = NULL WHERE signaleur_id = $1::uuid";
// A home says where someone lives: it goes with its author (its reviews and presences cascade, a
// training session set there loses its place); community places stay, detached below.
constexpr std::string_view kSupprimerDomiciles =
    "DELETE FROM lieu WHERE createur_id = $1::uuid AND type = 'domicile'";
constexpr std::string_view kSupprimerCompte = "DELETE FROM compte WHERE id = $1::uuid";

}  // namespace

std::expected<void, Erreur> DepotPg::SupprimerCompte(const Contexte& ctx, const std::string& compteID) {
  auto tx = etat_.Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  for (std::string_view sql : {kArchiverEspaces, kAnnulerSessions, kPseudonymiserGlossaire, kPseudonymiserDanses,
                               kDetacherSignaleur, kSupprimerDomiciles, kSupprimerCompte}) {
    if (auto r = tx->Executer(sql, compteID); !r) { return std::unexpected(r.error()); }
  }
  return tx->Valider();
}

std::expected<void, Erreur> DepotPg::LireEnInstantane(const Contexte& ctx, const Lecture& lire) {
  auto instantane = etat_.Pool.OuvrirInstantane(ctx);
  if (!instantane) { return std::unexpected(instantane.error()); }
  if (auto lu = lire(instantane->Ctx()); !lu) { return lu; }
  return instantane->Terminer();
}
