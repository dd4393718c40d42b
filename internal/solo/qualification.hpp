#pragma once
// The qualification sheet of a video (what the dancer says of it: teachers, level, place, event,
// course, tags) and the ports of the sheet's handler group.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/profs.hpp"

namespace solo {

struct Qualification {
  std::string VideoID{};
  std::string CompteID{};
  std::string Niveau{};       // empty, or one of niveauxQualification
  std::string LieuPersoID{};  // empty when none
  std::string EvenementID{};  // empty when none
  std::string EspaceID{};     // the course, a space of the circles; empty when none
  std::vector<std::string> Etiquettes{};  // trimmed, lower case, distinct
  std::vector<std::string> ProfIDs{};     // distinct
  std::chrono::system_clock::time_point MajLe{};
};

// A video's sheet with its teachers, as the sheet's answer shows them.
struct FicheEtProfs {
  std::optional<Qualification> Quali{};  // none when the video has no sheet
  std::vector<Prof> Profs{};             // by name then identifier
};

// A video with its sheet and teachers.
struct VideoEtFiche {
  Video V{};
  FicheEtProfs Fiche{};
};

// The sheets: one per video at most.
struct DepotFiches {
  virtual ~DepotFiches() = default;
  // With its ProfIDs; none without error when the video has no sheet.
  virtual std::expected<std::optional<Qualification>, Erreur> QualificationDeVideo(const Contexte& ctx,
                                                                                  const std::string& videoID) = 0;
  // The teachers linked to the video, by name then identifier.
  virtual std::expected<std::vector<Prof>, Erreur> ProfsDeVideo(const Contexte& ctx, const std::string& videoID) = 0;
  // The video with both of the above, in one read, whoever owns it: callers check the owner.
  virtual std::expected<std::optional<VideoEtFiche>, Erreur> VideoAvecFiche(const Contexte& ctx,
                                                                           const std::string& videoID) = 0;
  // The sheet and all its teacher links at once; the store sets MajLe.
  virtual std::expected<void, Erreur> RemplacerQualification(const Contexte& ctx, const Qualification& q) = 0;
};

// Everything the notebook catalogue's handlers ask of the store.
struct DepotQualification : public virtual DepotProfs,
                            public virtual DepotCarnetsPerso,
                            public virtual DepotFiches {
  ~DepotQualification() override = default;
};

// A membership of the circles reduced to what the sheet reads of it: a course is a space the
// caller is an active member of.
struct AdhesionAuCours {
  std::string Statut{};  // "actif", "parti" or "exclu"
};

struct CerclesDuProf {
  virtual ~CerclesDuProf() = default;
  // None without error when the account never joined that space.
  virtual std::expected<std::optional<AdhesionAuCours>, Erreur> AdhesionDe(const Contexte& ctx,
                                                                          const std::string& espaceID,
                                                                          const std::string& compteID) = 0;
};

// Every notebook identifier a sheet names, resolved as ProfsResolus and LieuxEtEvenementsResolus say.
struct CarnetsResolus : public virtual ProfsResolus, public virtual LieuxEtEvenementsResolus {
  ~CarnetsResolus() override = default;
};

// Tags as a sheet stores them: trimmed and lower-cased, empty ones dropped, repeats dropped keeping
// the first.
std::vector<std::string> etiquettesNormalisees(const std::vector<std::string>& brutes);

}  // namespace solo
