/*
 * Records when accounts plan to be at a place, with caps on the presences still to end, per place
 * and in total. DeclarerPresence enforces the caps in a transaction that locks the account,
 * counts, then inserts; CreerPresence inserts directly without them. A refusal is an ordinary
 * result carrying the time at which room appears, not an error. Reads and deletions are single
 * statements on the pool.
 */
#include "internal/coeur/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

constexpr std::string_view kCreer =
    "INSERT INTO presence_lieu (lieu_id, compte_id, debut, fin) VALUES ($1::uuid, $2::uuid, $3::timestamptz, "
    "$4::timestamptz) RETURNING id::text, lieu_id::text, compte_id::text, debut, fin, cree_le";
// Over ix_presence_lieu_avenir (lieu_id, fin).
constexpr std::string_view kDuLieu =
    "SELECT id::text, lieu_id::text, compte_id::text, debut, fin, cree_le FROM presence_lieu "
    "WHERE lieu_id = $1::uuid AND fin > $2::timestamptz ORDER BY debut, id";
// Past presences are included, unlike in kDuLieu, which keeps only those ending after the given
// instant.
constexpr std::string_view kDuCompte =
    "SELECT id::text, lieu_id::text, compte_id::text, debut, fin, cree_le FROM presence_lieu "
    "WHERE compte_id = $1::uuid ORDER BY debut, id";
// The account's row is the one lock of its presences: the count and the insert that follow are
// serialised per account, whichever server takes them.
constexpr std::string_view kVerrouCompte = "SELECT 1 FROM compte WHERE id = $1::uuid FOR UPDATE";
// One pass over the account's unfinished presences gives four columns: the count at this place,
// the count everywhere, and the earliest end for each of the two.
constexpr std::string_view kCompterAVenir =
    "SELECT count(*) FILTER (WHERE lieu_id = $2::uuid), count(*), min(fin) FILTER (WHERE lieu_id = $2::uuid), "
    "min(fin) FROM presence_lieu WHERE compte_id = $1::uuid AND fin > $3::timestamptz";
// The account is part of the condition, so one account cannot delete the presence of another.
constexpr std::string_view kSupprimer = "DELETE FROM presence_lieu WHERE id = $1::uuid AND compte_id = $2::uuid";

// The values are given by position, so they depend on the field order of Presence as well as on
// the column order.
Presence presenceDepuisLigne(const pg::Ligne& l) {
  return Presence{l.Texte(0), l.Texte(1), l.Texte(2), l.Instant(3), l.Instant(4), l.Instant(5)};
}

}  // namespace

std::expected<Presence, Erreur> OrganisationPg::CreerPresence(const Contexte& ctx, const Presence& p) {
  return pg::Une(Pool.UneLigne(ctx, kCreer, p.LieuID, p.CompteID, p.Debut, p.Fin), presenceDepuisLigne, "présence");
}

// Returns the created presence, or the cap that was reached. Both refusals leave before Valider,
// having written nothing.
std::expected<PresenceDeclaree, Erreur> OrganisationPg::DeclarerPresence(
    const Contexte& ctx, const Presence& p, std::chrono::system_clock::time_point maintenant) {
  auto tx = Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // Taken before the count, so that two declarations by the same account cannot both see the last
  // free place.
  if (auto v = tx->Executer(kVerrouCompte, p.CompteID); !v) { return std::unexpected(v.error()); }
  auto n = pg::LigneDue(tx->UneLigne(kCompterAVenir, p.CompteID, p.LieuID, maintenant), "décompte des présences");
  if (!n) { return std::unexpected(n.error()); }
  // The place's cap is tested first and wins when both are reached. With a cap of 2 and presences
  // ending at 18:00 and 20:00, LibreLe is 18:00, when the first one stops counting.
  if (n->Entier(0) >= PresencesAVenirParLieu) {
    return PresenceDeclaree{.BorneDuLieu = true, .LibreLe = n->Instant(2)};
  }
  // BorneDuLieu is not set here, which is how a caller recognises the overall cap; the time then
  // comes from column 3, the earliest end at any place.
  if (n->Entier(1) >= PresencesAVenirEnTout) { return PresenceDeclaree{.LibreLe = n->Instant(3)}; }
  auto creee = pg::Une(tx->UneLigne(kCreer, p.LieuID, p.CompteID, p.Debut, p.Fin), presenceDepuisLigne, "présence");
  if (!creee) { return std::unexpected(creee.error()); }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return PresenceDeclaree{.Creee = std::move(*creee)};
}

std::expected<std::vector<Presence>, Erreur> OrganisationPg::PresencesDuLieu(
    const Contexte& ctx, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) {
  return pg::Toutes(Pool.Requete(ctx, kDuLieu, lieuID, maintenant), presenceDepuisLigne);
}

std::expected<std::vector<Presence>, Erreur> OrganisationPg::PresencesDuCompte(const Contexte& ctx,
                                                                               const std::string& compteID) {
  return pg::Toutes(Pool.Requete(ctx, kDuCompte, compteID), presenceDepuisLigne);
}

// False means that nothing was deleted: the presence does not exist or belongs to another account.
std::expected<bool, Erreur> OrganisationPg::SupprimerPresenceDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                      const std::string& presenceID) {
  auto n = Pool.Executer(ctx, kSupprimer, presenceID, compteID);
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

}  // namespace coeur
