#pragma once
// A list's statements a page at a time (liste_en_pages.hpp), built from what reads it whole:
//   const pg::PagesSQL kCartesEnPages({.Colonnes = ..., .Table = "carte", ...});
//   return pg::LireDebut(pool_, ctx, kCartesEnPages.Debut, carteDepuisLigne, compteID, b);
//   return pg::LirePage(pool_, ctx, kCartesEnPages.ParIDs, carteDepuisLigne, ids, b);
// Each is one statement, and so one state of the store: the ids and the first page are read together.
// Their rows come in binary format: a long list is read in many pages, and identifiers, instants and
// the start's ids then cross as they are stored rather than each written out and parsed back.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace pg {

struct ListeSQL {
  std::string_view Colonnes;  // the record's columns, as its row reader reads them
  std::string_view Table;     // the table, with its key column `ColonneID`
  std::string_view Filtre;    // the list's condition, on $1 (and $4 on, given to LireDebut after the bound)
  std::string_view Ordre;     // the list's order, settled to the last tie
  std::string_view Taille;    // the record's bytes of text, as the account's text counts them
  std::string_view Cle = "uuid";      // the type of its key: some records keep an identifier given elsewhere
  std::string_view ColonneID = "id";  // the column that names a record, unique, where it is not `id`
  // A LEFT JOIN bringing in another table's columns, one row of it for each of `Table`'s at most.
  std::string_view Jointure = "";
};

// The filter of a list of the whole table: $1 is `true`, so every row is in it.
inline constexpr std::string_view TouteLaTable = "$1::boolean";

// The records of the first page, the first row with every id in the list's order.
std::string DebutEnPages(const ListeSQL& l);
// The records of ids $1 that are still there, in that order, up to the one that passes $2 bytes.
std::string PageParIDs(const ListeSQL& l);

// Both, built once.
struct PagesSQL {
  explicit PagesSQL(const ListeSQL& l) : Debut(DebutEnPages(l)), ParIDs(PageParIDs(l)) {}
  std::string Debut;   // $1 the filter's, $2 and $3 the bound
  std::string ParIDs;  // $1 the ids, $2 the bytes
};

template <class F, class A, class... Plus>
std::expected<DebutDeListe<LuPar<F>>, Erreur> LireDebut(Pool& pool, const Contexte& ctx, std::string_view sql, F lire,
                                                        const A& filtre, const BornePage& b, const Plus&... plus) {
  const std::vector<Parametre> params{EnParametre(filtre), EnParametre(static_cast<std::int64_t>(b.Records)),
                                      EnParametre(b.Octets), EnParametre(plus)...};
  auto lignes = pool.RequeteEnBinaire(ctx, sql, params);
  if (!lignes) { return std::unexpected(std::move(lignes.error())); }
  DebutDeListe<LuPar<F>> d;
  for (const Ligne& l : *lignes) {
    if (d.IDs.empty()) { d.IDs = l.TableauTexte("cles_de_page"); }
    if (l.Booleen("dans_la_page")) { d.Page.push_back(lire(l)); }
  }
  return d;
}

template <class F>
std::expected<std::vector<LuPar<F>>, Erreur> LirePage(Pool& pool, const Contexte& ctx, std::string_view sql, F lire,
                                                     const std::vector<std::string>& ids, const BornePage& b) {
  const std::vector<Parametre> params{EnParametre(ids), EnParametre(b.Octets)};
  return Toutes(pool.RequeteEnBinaire(ctx, sql, params), lire);
}

}  // namespace pg
