#pragma once
// Composed practice sessions: a named list of passages picked by hand from the dancer's videos,
// each a snapshot taken when the list is saved, with a status and a resume cursor.
#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace solo {

inline constexpr std::array<std::string_view, 3> statutsSeanceComposee{"brouillon", "en_cours", "terminee"};
inline constexpr std::size_t nbMaxPassages = 500;

struct SeanceComposee {
  std::string ID{}, CompteID{}, Nom{}, Statut{};
  int Curseur = 0;  // index of the passage to resume at
  std::chrono::system_clock::time_point CreeLe{};
  std::optional<std::chrono::system_clock::time_point> DerniereSeanceLe{};  // absent: never played
};

struct PassageCompose {
  std::string ID{}, SeanceID{}, VideoRef{}, VideoTitre{};
  double TDebut = 0, TFin = 0;  // an end of 0 plays to the end
  std::string Label{};
  bool EnLigne = false;
  std::string Intention{};
  int Ordre = 0;
};

// The cursor of a write is outside the session's passages as they stand at that write.
inline const ErreurNommee ErrCurseurHorsListe{"le curseur sort de la liste des passages"};

// The cursor c fits n passages when c is 0 or 0 < c < n.
constexpr bool CurseurDansLaListe(int curseur, std::size_t n) {
  return curseur == 0 || (curseur > 0 && static_cast<std::size_t>(curseur) < n);
}

struct DepotSeances {
  virtual ~DepotSeances() = default;
  // An empty status is "brouillon"; never played.
  virtual std::expected<SeanceComposee, Erreur> CreerSeanceComposee(const Contexte& ctx, const SeanceComposee& s) = 0;
  // Last played (or, never played, created) first.
  virtual std::expected<std::vector<SeanceComposee>, Erreur> SeancesComposeesDuCompte(const Contexte& ctx,
                                                                                     const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), in the order of its start: a session played
  // meanwhile keeps its place.
  virtual std::expected<DebutDeListe<SeanceComposee>, Erreur> DebutSeancesComposeesDuCompte(const Contexte& ctx,
                                                                                            const std::string& compteID,
                                                                                            const BornePage& b) = 0;
  virtual std::expected<std::optional<SeanceComposee>, Erreur> SeanceComposeeParID(const Contexte& ctx,
                                                                                  const std::string& id) = 0;
  // A page of the list above, by the identifiers its start gave.
  virtual std::expected<std::vector<SeanceComposee>, Erreur> SeancesComposeesParIDs(const Contexte& ctx,
                                                                                    const std::vector<std::string>& ids,
                                                                                    const BornePage& b) = 0;
  // Writes the name, status, cursor and last-played time together, the cursor checked against the
  // passages under the session's lock (ErrCurseurHorsListe), so that a replacement of the passages
  // meanwhile never leaves it outside them. No session: no change.
  virtual std::expected<void, Erreur> MajSeanceComposee(const Contexte& ctx, const SeanceComposee& s) = 0;
  virtual std::expected<void, Erreur> SupprimerSeanceComposee(const Contexte& ctx, const std::string& id) = 0;
  // By place, lowest first.
  virtual std::expected<std::vector<PassageCompose>, Erreur> PassagesDeSeanceComposee(const Contexte& ctx,
                                                                                     const std::string& seanceID) = 0;
  // The same list a page at a time (liste_en_pages.hpp): one session may hold most of an account's
  // text. A replacement of the list gives every passage a new id: a page read after it finds none.
  virtual std::expected<DebutDeListe<PassageCompose>, Erreur> DebutPassagesDeSeanceComposee(
      const Contexte& ctx, const std::string& seanceID, const BornePage& b) = 0;
  virtual std::expected<std::vector<PassageCompose>, Erreur> PassagesComposesParIDs(
      const Contexte& ctx, const std::string& seanceID, const std::vector<std::string>& ids, const BornePage& b) = 0;
  // The whole list or nothing, places from 0 in list order, under the session's lock, with the
  // cursor put back to 0 in the same write when it no longer falls within the new list: of two
  // replacements at once one list stays whole, and the cursor within it.
  virtual std::expected<void, Erreur> RemplacerPassagesComposes(const Contexte& ctx, const std::string& seanceID,
                                                                const std::vector<PassageCompose>& passages) = 0;
};

}  // namespace solo
