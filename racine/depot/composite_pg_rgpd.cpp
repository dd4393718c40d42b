// The account's erasure on PostgreSQL: the composite's own operation, one transaction. Each area's
// part selects by the account's identifier (the vocabulary's by its address, read from the row), so
// the accounts' part, which deletes the row, runs last; the foreign keys then cascade or detach as
// each table's schema says. The export's reads share one snapshot.
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite_pg.hpp"

std::vector<OubliPg> DepotPg::oublisDesZones() {
  return {
      {.Zone = "canal", .Compte = &canal::EspacesPg::OublierCompte},
      {.Zone = "coeur", .Compte = &coeur::OrganisationPg::OublierCompte},
      {.Zone = "commun", .Compte = &commun::VocabulairePg::OublierCompte},
      {.Zone = "social", .Compte = &social::ModerationPg::OublierCompte},
      {.Zone = "identite", .Compte = &identite::ComptePg::OublierCompte},
  };
}

// Before the accounts' part, which stays last: a later part would find the row gone.
void DepotPg::DeclarerOubli(OubliPg o) { oublis_.insert(oublis_.end() - 1, std::move(o)); }

std::expected<void, Erreur> DepotPg::SupprimerCompte(const Contexte& ctx, const std::string& compteID) {
  auto tx = etat_.Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  for (const OubliPg& o : oublis_) {
    if (auto r = o.Compte(*tx, compteID); !r) { return std::unexpected(r.error()); }
  }
  return tx->Valider();
}

std::expected<void, Erreur> DepotPg::LireEnInstantane(const Contexte& ctx, const Lecture& lire) {
  auto instantane = etat_.Pool.OuvrirInstantane(ctx);
  if (!instantane) { return std::unexpected(instantane.error()); }
  if (auto lu = lire(instantane->Ctx()); !lu) { return lu; }
  return instantane->Terminer();
}
