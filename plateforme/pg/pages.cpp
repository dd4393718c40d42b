#include "plateforme/pg/pages.hpp"

#include <fmt/format.h>

namespace pg {

// The ids come in one array on the list's first row, not one row each: a long list's start then
// costs its first page of rows in the client's result, not a row for every record. The list is
// numbered on its keys alone, so that its sort carries no text; the first page's records are then
// read by key (a lateral read the planner cannot turn into a join of the whole table), their bytes
// summed over rows, not ranges, so that equal order keys still count one record at a time. The
// first row is there whatever the bound, so that the ids come with it. The joined table is joined
// again for the page's rows, as the list's rows keep only the list table's key.
std::string DebutEnPages(const ListeSQL& l) {
  return fmt::format(
      "WITH l AS (SELECT {1}.{5} AS cle_de_page, row_number() OVER (ORDER BY {3}) AS rang_de_page "
      "FROM {1} {6} WHERE {2}) "
      "SELECT {0}, {1}.rang_de_page <= $2::bigint AND {1}.avant_la_page < $3::bigint AS dans_la_page, "
      "CASE WHEN {1}.rang_de_page = 1 THEN "
      "(SELECT array_agg(m.cle_de_page ORDER BY m.rang_de_page) FROM l AS m) END AS cles_de_page FROM ("
      "SELECT {1}.*, l.rang_de_page, sum({4}) OVER (ORDER BY l.rang_de_page ROWS UNBOUNDED PRECEDING) - ({4}) "
      "AS avant_la_page FROM l CROSS JOIN LATERAL (SELECT {1}.* FROM {1} WHERE {1}.{5} = l.cle_de_page OFFSET 0) "
      "AS {1} {6} WHERE l.rang_de_page <= greatest($2::bigint, 1)) AS {1} {6} "
      "WHERE {1}.rang_de_page = 1 OR ({1}.rang_de_page <= $2::bigint AND {1}.avant_la_page < $3::bigint) "
      "ORDER BY {1}.rang_de_page",
      l.Colonnes, l.Table, l.Filtre, l.Ordre, l.Taille, l.ColonneID, l.Jointure);
}

std::string PageParIDs(const ListeSQL& l) {
  return fmt::format(
      "SELECT {0} FROM ("
      "SELECT {1}.*, x.rang_de_page, sum({2}) OVER (ORDER BY x.rang_de_page ROWS UNBOUNDED PRECEDING) - ({2}) "
      "AS avant_la_page FROM unnest($1::{4}[]) WITH ORDINALITY AS x(cle_de_page, rang_de_page) "
      "JOIN {1} ON {1}.{3} = x.cle_de_page {5}) AS {1} {5} "
      "WHERE {1}.avant_la_page < $2::bigint ORDER BY {1}.rang_de_page",
      l.Colonnes, l.Table, l.Taille, l.ColonneID, l.Cle, l.Jointure);
}

}  // namespace pg
