#pragma once
// Rows read into records, written once for every repository:
//   return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), carteDepuisLigne);   // optional<Carte>
//   return pg::Toutes(pool_.Requete(ctx, kDuCompte, compte), carteDepuisLigne); // vector<Carte>
//   return pg::Une(tx->UneLigne(kCreer, ...), carteDepuisLigne, "carte");     // Carte, or an error
//   auto n = pg::LigneDue(tx->UneLigne(kCompter, ...), "carte");               // the row itself
// A store error passes through unchanged; the reader is called once per row.
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "plateforme/pg/lignes.hpp"

namespace pg {

// The error of a statement that returned no row where one was due.
Erreur ErreurAucuneLigne(std::string_view quoi = {});

template <class F>
using LuPar = std::remove_cvref_t<std::invoke_result_t<F&, const Ligne&>>;

// The row a statement may return, or nothing.
template <class F>
std::expected<std::optional<LuPar<F>>, Erreur> AuPlusUne(std::expected<std::optional<Ligne>, Erreur> ligne, F lire) {
  if (!ligne) { return std::unexpected(std::move(ligne.error())); }
  if (!*ligne) { return std::optional<LuPar<F>>(); }
  return std::optional<LuPar<F>>(lire(**ligne));
}

// Every row, in the statement's order.
template <class F>
std::expected<std::vector<LuPar<F>>, Erreur> Toutes(std::expected<Lignes, Erreur> lignes, F lire) {
  if (!lignes) { return std::unexpected(std::move(lignes.error())); }
  std::vector<LuPar<F>> lues;
  lues.reserve(lignes->size());
  for (const Ligne& l : *lignes) { lues.push_back(lire(l)); }
  return lues;
}

// The row a statement must return (an INSERT ... RETURNING, a count, a row locked a moment ago): its
// absence is an error of the store, "<quoi> : aucune ligne rendue", never an empty answer the caller
// could miss.
inline std::expected<Ligne, Erreur> LigneDue(std::expected<std::optional<Ligne>, Erreur> ligne,
                                             std::string_view quoi = {}) {
  if (!ligne) { return std::unexpected(std::move(ligne.error())); }
  if (!*ligne) { return std::unexpected(ErreurAucuneLigne(quoi)); }
  return std::move(**ligne);
}

// That row, read into its record.
template <class F>
std::expected<LuPar<F>, Erreur> Une(std::expected<std::optional<Ligne>, Erreur> ligne, F lire,
                                    std::string_view quoi = {}) {
  auto l = LigneDue(std::move(ligne), quoi);
  if (!l) { return std::unexpected(std::move(l.error())); }
  return lire(*l);
}

}  // namespace pg
