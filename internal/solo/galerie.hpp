#pragma once
// The gallery: the account's videos one page at a time, filtered, in one of two orders, paged both
// ways with opaque keyset cursors; and the counts of how the library groups along one axis.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"

namespace solo {

inline constexpr int limiteGalerieDefaut = 50;
inline constexpr int limiteGalerieMax = 200;

// The query. An empty text is a filter that is not set.
struct FiltreGalerie {
  std::string Recherche{};
  std::string ProfID{};       // UUID of one of the account's teachers
  std::string Etiquette{};    // as typed: the stores normalise it
  std::string EvenementID{};  // UUID
  std::string EspaceID{};     // UUID of the course
  std::string LieuPersoID{};  // UUID
  std::string Niveau{};
  std::string Danse{};  // as typed
  std::string RefLocale{};
  bool NonDatees = false;
  std::string Tri{};  // "ajout" or "prise"; anything else is not stated
  std::string Curseur{};
  std::string Sens{};  // "arriere" pages backwards, anything else forwards
  int Limite = 0;
};

// 50 below 1, at most 200.
int LimiteEffective(const FiltreGalerie& f);
// Any filter proper; the sort, cursor, direction and size do not count.
bool unFiltreEstPose(const FiltreGalerie& f);
// A stated sort, else "prise" as soon as something is filtered, else "ajout".
std::string TriApplique(const FiltreGalerie& f);

// A video's position in one order: what a cursor carries.
struct CurseurGalerie {
  std::string Tri{};  // "ajout" or "prise"
  Instant CreeLe{};   // "ajout"
  bool NonDatee = false;  // "prise": the video has no capture date
  Instant DatePrise{};    // "prise" with a date
  std::string ID{};       // the video's UUID
};

// The codec's one error, whatever is wrong: not base64url, padded, truncated, another sort's.
inline constexpr ErreurNommee ErrCurseurIllisible{"curseur illisible"};

CurseurGalerie PositionDe(std::string_view tri, const Video& v);
std::string EncoderCurseur(std::string_view tri, const Video& v);
// Decoded against the applied sort: a cursor made under the other sort is refused.
std::expected<CurseurGalerie, Erreur> DecoderCurseur(std::string_view tri, std::string_view texte);
// a before b in display order: newest first, dated before undated, ties by the larger identifier.
bool Precede(std::string_view tri, const CurseurGalerie& a, const CurseurGalerie& b);

// A video of the gallery with what qualifies it.
struct VideoQualifiee {
  Video V{};
  std::optional<Qualification> Quali{};  // none when the video has no sheet
  std::vector<Prof> Profs{};             // the video's teachers, by name then identifier
};

struct PageGalerie {
  std::vector<VideoQualifiee> Videos{};  // in display order
  std::string CurseurAvant{};            // empty: no next page
  std::string CurseurArriere{};          // empty: no previous page
  std::string TriApplique{};
};

// The two cursors of a page in display order; `plus`: rows exist beyond it in the direction of travel.
void CurseursDeLaPage(PageGalerie& page, bool plus, const FiltreGalerie& f);

// One bucket of a grouping: an empty key is the bucket of the videos without a value.
struct PaquetGalerie {
  std::string Cle{};
  std::string Libelle{};
  std::int64_t Nb = 0;
};

inline constexpr std::array<std::string_view, 7> RegroupementsValides{"prof",   "danse", "evenement", "cours",
                                                                      "lieu",   "niveau", "etiquette"};

struct DepotGalerie {
  virtual ~DepotGalerie() = default;
  // ErrCurseurIllisible for a cursor that does not decode under the applied sort.
  virtual std::expected<PageGalerie, Erreur> VideosQualifiees(const Contexte& ctx, const std::string& compteID,
                                                              const FiltreGalerie& f) = 0;
  // The buckets, most frequent first, then the bucket without a value, always last.
  virtual std::expected<std::vector<PaquetGalerie>, Erreur> RegroupementVideos(const Contexte& ctx,
                                                                               const std::string& compteID,
                                                                               const std::string& axe) = 0;
  // The same buckets a page at a time (liste_en_pages.hpp), by their keys ("" the bucket without a
  // value): each page counts its buckets as they stand when it is read, and one emptied meanwhile
  // is left out, as a deleted record is.
  virtual std::expected<DebutDeListe<PaquetGalerie>, Erreur> DebutRegroupementVideos(const Contexte& ctx,
                                                                                     const std::string& compteID,
                                                                                     const std::string& axe,
                                                                                     const BornePage& b) = 0;
  virtual std::expected<std::vector<PaquetGalerie>, Erreur> PaquetsParCles(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const std::string& axe,
                                                                           const std::vector<std::string>& cles,
                                                                           const BornePage& b) = 0;
};

// What both stores' paged buckets share: the start cut from the buckets counted whole, and a page
// of the buckets counted for `cles`, put in that order within the bound.
DebutDeListe<PaquetGalerie> DebutDesPaquets(std::vector<PaquetGalerie> tous, const BornePage& b);
std::vector<PaquetGalerie> PaquetsDansLOrdre(const std::vector<PaquetGalerie>& comptes,
                                             const std::vector<std::string>& cles, const BornePage& b);

}  // namespace solo
