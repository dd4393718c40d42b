/*
 * Keeps a list of object keys and key prefixes, each with a reason and a time, until they are
 * deleted by key. The two noting methods share one insert and differ only in the prefixe flag. The
 * full listing and the paged reads select the same four columns, so one row reader serves them.
 */
#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// A key noted again keeps its first reason and time: the conflict is no error and changes nothing.
constexpr std::string_view kNoter =
    "INSERT INTO objet_orphelin (cle, motif, prefixe) VALUES ($1, $2, $3::boolean) ON CONFLICT (cle) DO NOTHING";
// The conflict clause needs cle to be unique, so it settles equal times and leaves no two rows in
// an arbitrary order.
constexpr std::string_view kLister =
    "SELECT cle, motif, cree_le, prefixe FROM objet_orphelin ORDER BY cree_le, cle";
// The columns must stay those of kLister, in that order, since orphelinDepuisLigne reads them by
// position. Rows are identified by their text key, and the size adds up the bytes of the two free
// texts.
const pg::PagesSQL kOrphelinsEnPages({.Colonnes = "cle, motif, cree_le, prefixe",
                                      .Table = "objet_orphelin",
                                      .Filtre = pg::TouteLaTable,
                                      .Ordre = "cree_le, cle",
                                      .Taille = "octet_length(cle) + octet_length(motif)",
                                      .Cle = "text",
                                      .ColonneID = "cle"});

ObjetOrphelin orphelinDepuisLigne(const pg::Ligne& l) {
  return ObjetOrphelin{.Cle = l.Texte(0), .Motif = l.Texte(1), .CreeLe = l.Instant(2), .Prefixe = l.Booleen(3)};
}
constexpr std::string_view kSupprimer = "DELETE FROM objet_orphelin WHERE cle = $1";

}  // namespace

std::expected<void, Erreur> ComptePg::NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                        const std::string& motif) {
  auto r = pool_.Executer(ctx, kNoter, cle, motif, false);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// Shares the unique cle with NoterObjetOrphelin: a text already noted as a plain key keeps prefixe
// false, and the call still succeeds.
std::expected<void, Erreur> ComptePg::NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                          const std::string& motif) {
  auto r = pool_.Executer(ctx, kNoter, prefixe, motif, true);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::vector<ObjetOrphelin>, Erreur> ComptePg::ObjetsOrphelins(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kLister), orphelinDepuisLigne);
}

std::expected<DebutDeListe<ObjetOrphelin>, Erreur> ComptePg::DebutObjetsOrphelins(const Contexte& ctx,
                                                                                  const BornePage& b) {
  // `true` takes the place of the filter's parameter, where DebutSessionsDuCompte passes the
  // account.
  return pg::LireDebut(pool_, ctx, kOrphelinsEnPages.Debut, orphelinDepuisLigne, true, b);
}

std::expected<std::vector<ObjetOrphelin>, Erreur> ComptePg::ObjetsOrphelinsParCles(const Contexte& ctx,
                                                                                   const std::vector<std::string>& cles,
                                                                                   const BornePage& b) {
  return pg::LirePage(pool_, ctx, kOrphelinsEnPages.ParIDs, orphelinDepuisLigne, cles, b);
}

// Matches the exact text, for a prefix too. Deleting a key that is not listed succeeds, so the
// call can be repeated.
std::expected<void, Erreur> ComptePg::SupprimerObjetOrphelin(const Contexte& ctx, const std::string& cle) {
  auto r = pool_.Executer(ctx, kSupprimer, cle);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace identite
