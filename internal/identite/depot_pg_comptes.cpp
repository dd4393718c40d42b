/*
 * Reads and writes accounts in PostgreSQL, each method sending one statement through the pool. The
 * account reads share one column list, kChamps, which AvecChampsCompte splices into the SQL and
 * LireCompte decodes by position, so the two must change together. Creation returns its row
 * through the same pair. The small updates go through sansLignes, which keeps the error and drops
 * the row count.
 */
#include "internal/identite/depot_pg.hpp"

#include <string>

#include "internal/identite/depot_pg_lignes.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// Every account read selects these 16 columns, in the record's order (LireCompte reads them by index).
constexpr std::string_view kChamps =
    "id::text, prenom, initiale_publique, email_principal::text, email_verifie, telephone_verifie, "
    "attestation_18, COALESCE(secret_local, ''), statut, cree_le, COALESCE(conditions_version, ''), "
    "conditions_acceptees_le, lieu_prise_choix, lieu_prise_choix_le, COALESCE(lieu_prise_choix_version, ''), "
    "COALESCE(zone_id::text, '')";

// The columns it leaves out take their defaults: phone not verified, regime 'demander', no zone.
const std::string kCreer = AvecChampsCompte(
    "INSERT INTO compte (prenom, initiale_publique, email_principal, email_verifie, attestation_18, secret_local, "
    "statut, conditions_version, conditions_acceptees_le) "
    "VALUES ($1, $2, $3, $4::boolean, $5::boolean, NULLIF($6, ''), COALESCE(NULLIF($7, ''), 'cree'), "
    "NULLIF($8, ''), $9::timestamptz) RETURNING ",
    "");
// email_principal is citext: the comparison ignores letter case, through the unique index.
const std::string kParEmail = AvecChampsCompte("SELECT ", " FROM compte WHERE email_principal = $1");
// The cast is on the parameter, not on the column, so the comparison stays between UUIDs and can
// use an index on id.
const std::string kParID = AvecChampsCompte("SELECT ", " FROM compte WHERE id = $1::uuid");
// One array parameter serves any number of ids. Rows come back in no set order, which suits the
// map they are put in.
const std::string kParIDs = AvecChampsCompte("SELECT ", " FROM compte WHERE id = ANY($1::uuid[])");
// The id settles equal instants, as in memory, so that a list read a page at a time keeps one order.
const std::string kTous = AvecChampsCompte("SELECT ", " FROM compte ORDER BY cree_le, id");
// What the back office's view writes of an account's own text.
const pg::PagesSQL kTousEnPages(
    {.Colonnes = kChamps,
     .Table = "compte",
     .Filtre = pg::TouteLaTable,
     .Ordre = "cree_le, id",
     .Taille = "octet_length(prenom) + octet_length(initiale_publique) + octet_length(email_principal::text)"});
// maj_le takes the database's clock, not the server's; the two updates below do likewise.
constexpr std::string_view kSuspendre = "UPDATE compte SET statut = 'suspendu', maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kEmailVerifie =
    "UPDATE compte SET email_verifie = TRUE, maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kTelephoneVerifie =
    "UPDATE compte SET telephone_verifie = TRUE, maj_le = now() WHERE id = $1::uuid";
// The home zone is no account fact of its own: maj_le stays.
constexpr std::string_view kZone = "UPDATE compte SET zone_id = NULLIF($2, '')::uuid WHERE id = $1::uuid";

// PostgreSQL's SQLSTATE for a unique constraint violation.
constexpr std::string_view kViolationUnicite = "23505";

}  // namespace

// Nothing is added between the parts, so avant must end and apres begin with a space where the SQL
// needs one: "SELECT " and " FROM compte" give a valid statement. kChamps is constexpr, so it is
// ready when the constants above are built at start-up.
std::string AvecChampsCompte(std::string_view avant, std::string_view apres) {
  std::string sql(avant);
  sql += kChamps;
  sql += apres;
  return sql;
}

// Index n is the n-th column of kChamps counted from 0: lieu_prise_choix comes thirteenth and is
// read at 12. A column inserted in the middle shifts each index after it.
Compte LireCompte(const pg::Ligne& l) {
  Compte c;
  c.ID = l.Texte(0);
  c.Prenom = l.Texte(1);
  c.InitialePublique = l.Texte(2);
  c.EmailPrincipal = l.Texte(3);
  c.EmailVerifie = l.Booleen(4);
  c.TelephoneVerifie = l.Booleen(5);
  c.Attestation18 = l.Booleen(6);
  // An account without a local secret has NULL in the table; COALESCE turns it into an empty
  // string, so Texte can be used. CreerCompte's NULLIF does the reverse.
  c.SecretLocal = l.Texte(7);
  c.Statut = l.Texte(8);
  c.CreeLe = l.Instant(9);
  c.ConditionsVersion = l.Texte(10);
  // These instants may be NULL and have no neutral value, hence InstantOpt and no COALESCE in the
  // query.
  c.ConditionsAccepteesLe = l.InstantOpt(11);
  c.LieuPriseChoix = l.Texte(12);
  c.LieuPriseChoixLe = l.InstantOpt(13);
  c.LieuPriseChoixVersion = l.Texte(14);
  c.ZoneID = l.Texte(15);
  return c;
}

namespace {

// Turns a count of affected rows into plain success: zero rows, as for an unknown id, is not an
// error.
std::expected<void, Erreur> sansLignes(std::expected<std::int64_t, Erreur> r) {
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace

std::expected<Compte, Erreur> ComptePg::CreerCompte(const Contexte& ctx, const Compte& c) {
  // The arguments follow $1 to $9 in order. ID, CreeLe, TelephoneVerifie and ZoneID are not sent,
  // so values set on c for them are ignored, and an empty Statut becomes 'cree'.
  auto l = pool_.UneLigne(ctx, kCreer, c.Prenom, c.InitialePublique, c.EmailPrincipal, c.EmailVerifie,
                          c.Attestation18, c.SecretLocal, c.Statut, c.ConditionsVersion, c.ConditionsAccepteesLe);
  if (!l) {
    // The unique index of email_principal (citext) decides, so two racing sign-ups give one account.
    if (pg::CodeSQL(l.error()) == kViolationUnicite) { return std::unexpected(Erreur(ErrEmailPris)); }
    // Any other failure passes through unchanged, so that a lost connection is not mistaken for a
    // taken address.
    return std::unexpected(l.error());
  }
  // The account returned is read back from the RETURNING row, and so carries the id and creation
  // time as stored.
  return pg::Une(std::move(l), LireCompte, "compte");
}

std::expected<std::optional<Compte>, Erreur> ComptePg::CompteParEmail(const Contexte& ctx, const std::string& email) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParEmail, email), LireCompte);
}

std::expected<std::optional<Compte>, Erreur> ComptePg::CompteParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), LireCompte);
}

std::expected<std::map<std::string, Compte>, Erreur> ComptePg::ComptesParID(const Contexte& ctx,
                                                                           const std::vector<std::string>& ids) {
  std::map<std::string, Compte> trouves;
  // With no ids the answer is known, which saves a round trip.
  if (ids.empty()) { return trouves; }
  auto lignes = pool_.Requete(ctx, kParIDs, ids);
  if (!lignes) { return std::unexpected(lignes.error()); }
  for (const pg::Ligne& l : *lignes) {
    Compte c = LireCompte(l);
    // The key is copied out first because c is moved in the same call; taking c.ID there would tie
    // the key to a record being moved from.
    std::string id = c.ID;
    trouves.emplace(std::move(id), std::move(c));
  }
  return trouves;
}

std::expected<std::vector<Compte>, Erreur> ComptePg::TousLesComptes(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kTous), LireCompte);
}

std::expected<DebutDeListe<Compte>, Erreur> ComptePg::DebutTousLesComptes(const Contexte& ctx, const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kTousEnPages.Debut, LireCompte, true, b);
}

std::expected<std::vector<Compte>, Erreur> ComptePg::ComptesParIDs(const Contexte& ctx,
                                                                   const std::vector<std::string>& ids,
                                                                   const BornePage& b) {
  // ParIDs comes from the same PagesSQL as the Debut used above, so both share columns, order and
  // size measure.
  return pg::LirePage(pool_, ctx, kTousEnPages.ParIDs, LireCompte, ids, b);
}

std::expected<void, Erreur> ComptePg::SuspendreCompte(const Contexte& ctx, const std::string& id) {
  return sansLignes(pool_.Executer(ctx, kSuspendre, id));
}

std::expected<void, Erreur> ComptePg::MarquerEmailVerifie(const Contexte& ctx, const std::string& id) {
  return sansLignes(pool_.Executer(ctx, kEmailVerifie, id));
}

std::expected<void, Erreur> ComptePg::MarquerTelephoneVerifie(const Contexte& ctx, const std::string& id) {
  return sansLignes(pool_.Executer(ctx, kTelephoneVerifie, id));
}

std::expected<void, Erreur> ComptePg::MajZoneDuCompte(const Contexte& ctx, const std::string& id,
                                                      const std::string& zone) {
  // The id is $1 and the zone $2; an empty zone becomes NULL before the cast, which would
  // otherwise reject it as a UUID.
  return sansLignes(pool_.Executer(ctx, kZone, id, zone));
}

}  // namespace identite
