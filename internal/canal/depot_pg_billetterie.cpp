/*
 * Stores HelloAsso links, their projections onto spaces, and the orders viewed through them, with
 * the invitations those orders give rise to. Tokens are sealed before a link is written and opened
 * by lireLiaison as rows are read back, so a link read can fail on a token as well as on the
 * query. Orders are tied to an account and organisation beyond the life of a link, which lets a
 * new link find them again. Changes that must hold together, such as an order with its invitations
 * or a refund with its revocations, run in one transaction that lasts only once Valider succeeds.
 */
#include <fmt/core.h>

#include <functional>

#include "internal/canal/depot_pg.hpp"
#include "internal/canal/depot_pg_lignes.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

// lireLiaison reads these seven columns by position, 0 to 6: adding or moving one here means
// changing the indexes there.
constexpr std::string_view kColonnesLiaison =
    "id::text, compte_id::text, organization_slug, jeton_acces, jeton_rafraichi, expire_le, liee_le";

// One statement on the unique key: two linkings of one pair at once leave one link. The pair's
// viewed orders, kept through an unlink, are attached to the link in the same statement.
const std::string kCreerLiaison = fmt::format(
    "WITH l AS (INSERT INTO liaison_helloasso (compte_id, organization_slug, jeton_acces, jeton_rafraichi, expire_le) "
    "VALUES ($1::uuid, $2, $3, $4, $5::timestamptz) "
    "ON CONFLICT (compte_id, organization_slug) DO UPDATE SET jeton_acces = EXCLUDED.jeton_acces, "
    "jeton_rafraichi = EXCLUDED.jeton_rafraichi, expire_le = EXCLUDED.expire_le RETURNING *), "
    "r AS (UPDATE commande_vue SET liaison_id = (SELECT id FROM l) WHERE compte_id = $1::uuid "
    "AND organization_slug = $2 AND liaison_id IS DISTINCT FROM (SELECT id FROM l)) "
    "SELECT {} FROM l",
    kColonnesLiaison);
// Same filter and order as kLiaisonsEnPages below, so the full list and the pages agree.
const std::string kLiaisonsDuCompte = fmt::format(
    "SELECT {} FROM liaison_helloasso WHERE compte_id = $1::uuid ORDER BY liee_le, id", kColonnesLiaison);
// A link's text is its slug, on both stores: its tokens are sealed here and clear in memory, so their
// lengths would cut the pages differently.
const pg::PagesSQL kLiaisonsEnPages({.Colonnes = kColonnesLiaison,
                                     .Table = "liaison_helloasso",
                                     .Filtre = "compte_id = $1::uuid",
                                     .Ordre = "liee_le, id",
                                     .Taille = "octet_length(organization_slug)"});
const std::string kLiaisonParID = fmt::format("SELECT {} FROM liaison_helloasso WHERE id = $1::uuid", kColonnesLiaison);
constexpr std::string_view kSupprimerLiaison = "DELETE FROM liaison_helloasso WHERE id = $1::uuid";

// Run in the same transaction as kInsererProjections, so other sessions do not see the link
// without projections in between.
constexpr std::string_view kViderProjections = "DELETE FROM projection_billetterie WHERE liaison_id = $1::uuid";
// The three arrays are unrolled side by side: forms {a, a}, tariffs {x, y} and spaces {s1, s2}
// give the rows (a, x, s1) and (a, y, s2). They must have equal lengths, since unnest fills a
// shorter one with nulls. A row that conflicts with one already present is dropped without failing
// the rest.
constexpr std::string_view kInsererProjections =
    "INSERT INTO projection_billetterie (liaison_id, form_slug, tarif, espace_id) "
    "SELECT $1::uuid, f, t, e::uuid FROM unnest($2::text[], $3::text[], $4::text[]) AS x(f, t, e) "
    "ON CONFLICT DO NOTHING";
// The five columns are read by position in ProjectionsDeLaLiaison.
constexpr std::string_view kProjections =
    "SELECT id::text, liaison_id::text, form_slug, tarif, espace_id::text FROM projection_billetterie "
    "WHERE liaison_id = $1::uuid ORDER BY form_slug, tarif";

// Nine columns read by position in commandeDepuisLigne. The v prefix obliges each statement that
// uses the list to name commande_vue v, including the INSERT. COALESCE turns the null link of an
// order kept after an unlink into an empty text.
constexpr std::string_view kColonnesCommande =
    "v.id::text, COALESCE(v.liaison_id::text, ''), v.order_id, v.payeur_nom, v.payeur_email, v.etat, v.relue_le, "
    "v.compte_id::text, v.organization_slug";
// By the link's account and organisation: an order viewed before an unlink is found by the next link.
const std::string kCommandeParOrder = fmt::format(
    "SELECT {} FROM commande_vue v JOIN liaison_helloasso l "
    "ON l.compte_id = v.compte_id AND l.organization_slug = v.organization_slug "
    "WHERE l.id = $1::uuid AND v.order_id = $2",
    kColonnesCommande);
// Needs no join with the link, so it also finds an order whose link is gone.
const std::string kCommandeParID =
    fmt::format("SELECT {} FROM commande_vue v WHERE v.id = $1::uuid", kColonnesCommande);
// The pair comes from the link; a link gone meanwhile inserts nothing.
const std::string kCreerCommande = fmt::format(
    "INSERT INTO commande_vue AS v (liaison_id, compte_id, organization_slug, order_id, payeur_nom, payeur_email, "
    "etat) "
    "SELECT l.id, l.compte_id, l.organization_slug, $2, $3, $4, $5 FROM liaison_helloasso l WHERE l.id = $1::uuid "
    "RETURNING {}",
    kColonnesCommande);
// No condition on the current state, unlike kRembourser.
constexpr std::string_view kMajEtatCommande =
    "UPDATE commande_vue SET etat = $2, relue_le = $3::timestamptz WHERE id = $1::uuid";
// Only from "payee": two re-reads that both saw the refund record it once.
constexpr std::string_view kRembourser =
    "UPDATE commande_vue SET etat = 'remboursee', relue_le = $2::timestamptz WHERE id = $1::uuid AND etat = 'payee'";
// The test on 'emise' leaves used invitations as they are, and keeps those already revoked out of
// the returned count.
constexpr std::string_view kRevoquerDeLaCommande =
    "UPDATE invitation_espace SET etat = 'revoquee' WHERE commande_vue_id = $1::uuid AND etat = 'emise'";

// Overwrites any order the invitation was attached to before.
constexpr std::string_view kRattacher =
    "UPDATE invitation_espace SET commande_vue_id = $2::uuid WHERE id = $1::uuid";
// Selects by order alone, so used and revoked invitations are included.
constexpr std::string_view kInvitationsDeLaCommande =
    "SELECT " VELKOR_COLONNES_INVITATION " FROM invitation_espace WHERE commande_vue_id = $1::uuid";
// The invitation issue, with the order it answers.
constexpr std::string_view kEmettre =
    "INSERT INTO invitation_espace (espace_id, jeton, nom, prenom, email, expire_le, commande_vue_id) "
    "VALUES ($1::uuid, $2, $3, $4, $5, now() + interval '720 hours', $6::uuid) RETURNING " VELKOR_COLONNES_INVITATION;

// Tokens are sealed for their column and their link's (account, slug), which never change.
std::string placeDuJeton(std::string_view colonne, const std::string& compte, const std::string& slug) {
  // For column jeton_acces, account 42 and slug chorale this gives "jeton_acces|42|chorale".
  // Sealing and opening must build the same text, so changing the format would cut the stored
  // tokens off from their place.
  return fmt::format("{}|{}|{}", colonne, compte, slug);
}

CommandeVue commandeDepuisLigne(const pg::Ligne& r) {
  // Positional on both sides: the column order of kColonnesCommande must match the field order of
  // CommandeVue.
  return CommandeVue{r.Texte(0), r.Texte(1), r.Texte(2), r.Texte(3), r.Texte(4),
                     r.Texte(5), r.Instant(6), r.Texte(7), r.Texte(8)};
}

// Rows read with their tokens opened: the first token that does not open fails the whole read.
std::expected<std::vector<LiaisonHelloAsso>, Erreur> ouvertes(
    std::vector<std::expected<LiaisonHelloAsso, Erreur>> lues) {
  std::vector<LiaisonHelloAsso> out;
  out.reserve(lues.size());
  for (auto& l : lues) {
    if (!l) { return std::unexpected(std::move(l.error())); }
    out.push_back(std::move(*l));
  }
  return out;
}
// Two levels of failure: the query's own error is taken out first, then the overload above looks
// at each row.
std::expected<std::vector<LiaisonHelloAsso>, Erreur> ouvertes(
    std::expected<std::vector<std::expected<LiaisonHelloAsso, Erreur>>, Erreur> lues) {
  if (!lues) { return std::unexpected(std::move(lues.error())); }
  return ouvertes(std::move(*lues));
}

}  // namespace

// Serves as the row reader for both single links and lists. The tokens are opened in place, and
// the account and slug must be read before them because they make up the place each token was
// sealed for.
std::expected<LiaisonHelloAsso, Erreur> EspacesPg::lireLiaison(const pg::Ligne& r) const {
  LiaisonHelloAsso l{r.Texte(0), r.Texte(1), r.Texte(2), r.Texte(3), r.Texte(4), r.InstantOpt(5), r.Instant(6)};
  // The pairs hold pointers into l, so writing through jeton replaces the sealed text in the link
  // that will be returned.
  for (auto [colonne, jeton] :
       {std::pair{"jeton_acces", &l.JetonAcces}, std::pair{"jeton_rafraichi", &l.JetonRafraichi}}) {
    if (jeton->empty() || !coffre_) { continue; }  // a value written before sealing reads as it is
    auto clair = coffre_->Ouvrir(*jeton, placeDuJeton(colonne, l.CompteID, l.OrganizationSlug));
    // The link's id is put in front of the error, because in a list the caller could not tell
    // which row failed.
    if (!clair) { return std::unexpected(clair.error().Enveloppee("liaison " + l.ID + " : ")); }
    *jeton = std::move(*clair);
  }
  return l;
}

std::expected<LiaisonHelloAsso, Erreur> EspacesPg::CreerLiaisonHelloAsso(const Contexte& ctx,
                                                                         const LiaisonHelloAsso& l) {
  // Stays empty for a token that is not given. On an existing link that empty text replaces the
  // stored token, since the upsert rewrites both columns.
  std::string scelles[2];
  const std::pair<const char*, const std::string*> jetons[2] = {{"jeton_acces", &l.JetonAcces},
                                                                {"jeton_rafraichi", &l.JetonRafraichi}};
  for (int i = 0; i < 2; ++i) {
    // Tested before the coffre, so a link without tokens can be written even when there is none.
    if (jetons[i].second->empty()) { continue; }
    if (!coffre_) { return std::unexpected(Erreur(ErrSansCoffre)); }
    auto s = coffre_->Sceller(*jetons[i].second, placeDuJeton(jetons[i].first, l.CompteID, l.OrganizationSlug));
    if (!s) { return std::unexpected(s.error()); }
    scelles[i] = std::move(*s);
  }
  // The reader opens the sealed tokens, which may fail: what comes back is itself an expected.
  auto r = pg::Une(
      pool_.UneLigne(ctx, kCreerLiaison, l.CompteID, l.OrganizationSlug, scelles[0], scelles[1], l.ExpireLe),
      std::bind_front(&EspacesPg::lireLiaison, this), "liaison HelloAsso");
  // Only the query's error is handled here. The inner expected is returned whole and carries
  // either the link or the failure to open a token.
  if (!r) { return std::unexpected(r.error()); }
  return std::move(*r);
}

std::expected<std::vector<LiaisonHelloAsso>, Erreur> EspacesPg::LiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                          const std::string& compteID) {
  // The query result holds one expected per row; ouvertes reduces them to a plain list or to the
  // first error.
  return ouvertes(
      pg::Toutes(pool_.Requete(ctx, kLiaisonsDuCompte, compteID), std::bind_front(&EspacesPg::lireLiaison, this)));
}

std::expected<DebutDeListe<LiaisonHelloAsso>, Erreur> EspacesPg::DebutLiaisonsHelloAssoDuCompte(
    const Contexte& ctx, const std::string& compteID, const BornePage& b) {
  auto d =
      pg::LireDebut(pool_, ctx, kLiaisonsEnPages.Debut, std::bind_front(&EspacesPg::lireLiaison, this), compteID, b);
  if (!d) { return std::unexpected(d.error()); }
  // Only the page has tokens to open. The ids are passed on unchanged, and are lost with the rest
  // if one token of the page fails.
  auto page = ouvertes(std::move(d->Page));
  if (!page) { return std::unexpected(page.error()); }
  return DebutDeListe<LiaisonHelloAsso>{std::move(d->IDs), std::move(*page)};
}

std::expected<std::vector<LiaisonHelloAsso>, Erreur> EspacesPg::LiaisonsHelloAssoParIDs(
    const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
  return ouvertes(
      pg::LirePage(pool_, ctx, kLiaisonsEnPages.ParIDs, std::bind_front(&EspacesPg::lireLiaison, this), ids, b));
}

std::expected<std::optional<LiaisonHelloAsso>, Erreur> EspacesPg::LiaisonHelloAssoParID(const Contexte& ctx,
                                                                                        const std::string& id) {
  auto r = pool_.UneLigne(ctx, kLiaisonParID, id);
  if (!r) { return std::unexpected(r.error()); }
  // Three cases to tell apart: a failed query, no row, and a row. The double dereference below
  // goes through the expected, then the optional.
  if (!*r) { return std::nullopt; }
  auto l = lireLiaison(**r);
  if (!l) { return std::unexpected(l.error()); }
  return std::optional<LiaisonHelloAsso>(std::move(*l));
}

std::expected<void, Erreur> EspacesPg::SupprimerLiaisonHelloAsso(const Contexte& ctx, const std::string& id) {
  auto r = pool_.Executer(ctx, kSupprimerLiaison, id);
  // The number of deleted rows is ignored, so an unknown id is not an error.
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<void, Erreur> EspacesPg::RemplacerProjections(const Contexte& ctx, const std::string& liaisonID,
                                                            const std::vector<ProjectionBilletterie>& p) {
  // One array per column, filled in step, so that a single statement inserts the whole set
  // whatever its size.
  std::vector<std::string> formulaires, tarifs, espaces;
  for (const ProjectionBilletterie& x : p) {
    formulaires.push_back(x.FormSlug);
    tarifs.push_back(x.Tarif);
    espaces.push_back(x.EspaceID);
  }
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // An error from here on returns before Valider, so the old projections are not lost to a
  // half-done replacement.
  if (auto r = tx->Executer(kViderProjections, liaisonID); !r) { return std::unexpected(r.error()); }
  // With an empty p there is nothing to insert, but the deletion above still has to be committed.
  if (!p.empty()) {
    if (auto r = tx->Executer(kInsererProjections, liaisonID, formulaires, tarifs, espaces); !r) {
      return std::unexpected(r.error());
    }
  }
  return tx->Valider();
}

std::expected<std::vector<ProjectionBilletterie>, Erreur> EspacesPg::ProjectionsDeLaLiaison(
    const Contexte& ctx, const std::string& liaisonID) {
  return pg::Toutes(pool_.Requete(ctx, kProjections, liaisonID), [](const pg::Ligne& r) {
    return ProjectionBilletterie{r.Texte(0), r.Texte(1), r.Texte(2), r.Texte(3), r.Texte(4)};
  });
}

std::expected<std::optional<CommandeVue>, Erreur> EspacesPg::CommandeVueParOrder(const Contexte& ctx,
                                                                                const std::string& liaisonID,
                                                                                const std::string& orderID) {
  // No row covers two cases, an unknown link and an order not yet viewed; both give an empty
  // optional.
  return pg::AuPlusUne(pool_.UneLigne(ctx, kCommandeParOrder, liaisonID, orderID), commandeDepuisLigne);
}

std::expected<std::optional<CommandeVue>, Erreur> EspacesPg::CommandeVueParID(const Contexte& ctx,
                                                                             const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kCommandeParID, id), commandeDepuisLigne);
}

std::expected<CommandeVue, Erreur> EspacesPg::CreerCommandeVue(const Contexte& ctx, const CommandeVue& c) {
  // The first parameter selects the link and the other four fill the row. The account and
  // organisation come from the link, and the returned value is read back from the inserted row.
  return pg::Une(pool_.UneLigne(ctx, kCreerCommande, c.LiaisonID, c.OrderID, c.PayeurNom, c.PayeurEmail, c.Etat),
                 commandeDepuisLigne, "commande vue");
}

std::expected<void, Erreur> EspacesPg::MajEtatCommandeVue(const Contexte& ctx, const std::string& id,
                                                          const std::string& etat, Instant t) {
  auto r = pool_.Executer(ctx, kMajEtatCommande, id, etat, t);
  // An id that matches no order is a success that changes nothing.
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<void, Erreur> EspacesPg::RattacherInvitationsCommande(const Contexte& ctx, const std::string& commandeID,
                                                                    const std::vector<std::string>& invitations) {
  // One statement per invitation; the first error ends the loop.
  for (const std::string& id : invitations) {
    if (auto r = pool_.Executer(ctx, kRattacher, id, commandeID); !r) { return std::unexpected(r.error()); }
  }
  return {};
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesPg::InvitationsDeLaCommande(const Contexte& ctx,
                                                                                        const std::string& commandeID) {
  return pg::Toutes(pool_.Requete(ctx, kInvitationsDeLaCommande, commandeID), invitationDepuisLigne);
}

std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EspacesPg::EnregistrerCommandePayee(
    const Contexte& ctx, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) {
  // Every statement below must go through tx, not pool_: one sent through the pool would run
  // outside this transaction and could not see the order before it is committed.
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The order goes first because its generated id is needed to issue the invitations. The literal
  // "payee" is also the state that kRembourser later requires.
  auto cree = pg::Une(tx->UneLigne(kCreerCommande, c.LiaisonID, c.OrderID, c.PayeurNom, c.PayeurEmail, "payee"),
                      commandeDepuisLigne, "commande vue");
  if (!cree) { return std::unexpected(cree.error()); }
  std::vector<InvitationEspace> emises;
  for (const InvitationDeBillet& b : invitations) {
    // A fresh secret for each ticket, so two tickets bought by the same person still give two
    // separate invitations. The order id ties them to the order for a later revocation.
    auto i = pg::Une(
        tx->UneLigne(kEmettre, b.EspaceID, NouveauSecret(), b.Ligne.Nom, b.Ligne.Prenom, b.Ligne.Email, cree->ID),
        invitationDepuisLigne, "invitation");
    if (!i) { return std::unexpected(i.error()); }
    // Kept in the order of the tickets received, so the caller can match them by position.
    emises.push_back(std::move(*i));
  }
  // The result is handed over only after the commit, so a caller does not send out invitations
  // that were not kept.
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  return std::pair{std::move(*cree), std::move(emises)};
}

std::expected<std::optional<std::int64_t>, Erreur> EspacesPg::EnregistrerRemboursement(const Contexte& ctx,
                                                                                       const std::string& id,
                                                                                       Instant t) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // This conditional UPDATE comes first because it decides who records the refund: a concurrent
  // call waits on the row, finds it no longer 'payee' and changes 0 rows.
  auto marquee = tx->Executer(kRembourser, id, t);
  if (!marquee) { return std::unexpected(marquee.error()); }
  // Nothing was changed, so there is nothing to commit. The empty optional tells a caller that
  // this call is not the one that recorded the refund.
  if (*marquee == 0) { return std::optional<std::int64_t>(); }
  auto revoquees = tx->Executer(kRevoquerDeLaCommande, id);
  if (!revoquees) { return std::unexpected(revoquees.error()); }
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  // For an order with four invitations, one of them used and three still "emise", the first call
  // returns 3 and a repeated call returns an empty optional.
  return std::optional<std::int64_t>(*revoquees);
}

}  // namespace canal
