#pragma once
// Playback settings of a video's explanations: whether to skip them and at what speed to play
// them, set for the whole account, per teacher and per video, and resolved by a cascade in which
// each axis keeps its own origin. "herite" is a stored value: a row that says to follow the broader
// setting is not the absence of a row.
#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/refus.hpp"

namespace solo {

inline constexpr std::array<std::string_view, 3> porteesValides{"global", "prof", "video"};
inline constexpr std::array<std::string_view, 3> sautsValides{"herite", "garder", "sauter"};
inline constexpr std::array<std::string_view, 3> vitessesValides{"herite", "normale", "acceleree"};

// A speed factor is 0 (none) or within these bounds, both included.
inline constexpr double kVitesseXMin = 1.0;
inline constexpr double kVitesseXMax = 4.0;

struct ReglageExplications {
  std::string ID{};  // never shown
  std::string CompteID{};
  std::string Portee{};   // "global", "prof" or "video"
  std::string ProfID{};   // set exactly for the scope "prof"
  std::string VideoID{};  // set exactly for the scope "video"
  std::string Saut{};
  std::string Vitesse{};
  double VitesseX = 0;  // 0 when absent
  std::chrono::system_clock::time_point MajLe{};
};

// One level of the cascade; teacher levels carry their teacher.
struct NiveauCascade {
  std::string Origine{};  // "video", "prof" or "global"
  std::string ProfID{};
  std::string ProfNom{};
  ReglageExplications Reglage{};
};

struct AxeEffectif {
  std::string Valeur{};
  double Facteur = 0;     // meaningful on the speed axis only
  std::string Origine{};  // "video", "prof", "global" or "defaut"
  std::string ProfID{};
  std::string ProfNom{};
};

struct ReglageEffectif {
  AxeEffectif Saut{};
  AxeEffectif Vitesse{};
};

struct DepotReglagesLecture {
  virtual ~DepotReglagesLecture() = default;
  // Writes over the setting of the same scope target, or adds it; ID and MajLe are not read.
  virtual std::expected<void, Erreur> PoserReglageExplications(const Contexte& ctx, const ReglageExplications& r) = 0;
  // Scope, then row id.
  virtual std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<ReglageExplications>, Erreur> DebutReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) = 0;
  virtual std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) = 0;
  // The video's own setting, its teachers' (by name, then id), then the account's global one.
  virtual std::expected<ReglageEffectif, Erreur> ReglageExplicationsEffectif(const Contexte& ctx,
                                                                            const std::string& compteID,
                                                                            const std::string& videoID) = 0;
};

// The caller's teacher named by the path, through merges.
struct ProfsDuCompte {
  virtual ~ProfsDuCompte() = default;
  // The teacher's identifier, or the refusal to answer (404 "prof introuvable").
  virtual std::expected<std::string, Refus> MienParLURL(const Requete& r, const Compte& c) = 0;
};

// Each axis takes the first level, in order, that does not say "herite"; an axis no level settles
// keeps its default. Shared by both stores.
ReglageEffectif ResoudreCascade(const std::vector<NiveauCascade>& niveaux);

}  // namespace solo
