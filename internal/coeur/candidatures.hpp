#pragma once
// Applications to announcements: one per person and announcement, answered once by the organiser
// within 48 hours. Passing the deadline is read off the clock; nothing ever writes it.
// The community training session an announcement leads to, and each participant's place in it.
#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/coeur/lieux.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/parcours.hpp"

namespace coeur {

inline constexpr std::chrono::seconds DureeSLACandidature{172800};
inline constexpr std::size_t longueurMaxMessage = 280;
inline constexpr std::array<std::string_view, 3> formulesRefus{"session_complete", "niveau_plus_homogene",
                                                               "creneau_ne_convient_plus"};

struct Candidature {
  std::string ID{};
  std::string AnnonceID{};
  std::string CandidatID{};
  std::string Message{};
  std::string Statut{};          // envoyee, acceptee, refusee_douce, expiree, retiree
  std::string FormuleReponse{};  // empty: none
  std::string RolePropose{};     // leader, follower, les_deux; empty: none said
  std::chrono::system_clock::time_point EnvoyeeLe{};
  std::chrono::system_clock::time_point EcheanceSLA{};
  std::optional<std::chrono::system_clock::time_point> RepondueLe{};

  // Still envoyee at the very instant EcheanceSLA.
  std::string StatutEffectif(std::chrono::system_clock::time_point maintenant) const;
};

bool roleProposeValide(std::string_view role);
bool formuleValide(std::string_view formule);

struct DepotCandidatures {
  virtual ~DepotCandidatures() = default;
  // Creates the pair's application, or replays the existing one under its identifier: new message,
  // role, sending time `maintenant` and deadline, status envoyee, formula and answer time cleared.
  virtual std::expected<Candidature, Erreur> CreerCandidature(const Contexte& ctx, const Candidature& c,
                                                              std::chrono::system_clock::time_point maintenant) = 0;
  virtual std::expected<std::optional<Candidature>, Erreur> CandidatureParID(const Contexte& ctx,
                                                                              const std::string& id) = 0;
  virtual std::expected<std::optional<Candidature>, Erreur> CandidatureDe(const Contexte& ctx,
                                                                           const std::string& annonceID,
                                                                           const std::string& candidatID) = 0;
  // All statuses, oldest sending first.
  virtual std::expected<std::vector<Candidature>, Erreur> CandidaturesDeLAnnonce(const Contexte& ctx,
                                                                                 const std::string& annonceID) = 0;
  // Newest sending first.
  virtual std::expected<std::vector<Candidature>, Erreur> CandidaturesEmises(const Contexte& ctx,
                                                                             const std::string& candidatID) = 0;
  // Either list a page at a time (liste_en_pages.hpp), its pages read by identifiers.
  virtual std::expected<DebutDeListe<Candidature>, Erreur> DebutCandidaturesDeLAnnonce(const Contexte& ctx,
                                                                                       const std::string& annonceID,
                                                                                       const BornePage& b) = 0;
  virtual std::expected<DebutDeListe<Candidature>, Erreur> DebutCandidaturesEmises(const Contexte& ctx,
                                                                                   const std::string& candidatID,
                                                                                   const BornePage& b) = 0;
  virtual std::expected<std::vector<Candidature>, Erreur> CandidaturesParIDs(const Contexte& ctx,
                                                                             const std::vector<std::string>& ids,
                                                                             const BornePage& b) = 0;
  // The same list, one record at a time as the store reads it (parcours.hpp).
  virtual std::expected<void, Erreur> ParcourirCandidaturesEmises(const Contexte& ctx, const std::string& candidatID,
                                                                  const Visiteur<Candidature>& chaque) = 0;
  // Writes the answer only while the application still waits at `le` (stored envoyee, deadline not
  // passed), so that two answers never both land; false when nothing was written.
  virtual std::expected<bool, Erreur> RepondreCandidature(const Contexte& ctx, const std::string& id,
                                                          const std::string& statut, const std::string& formule,
                                                          std::chrono::system_clock::time_point le) = 0;
};

// A meeting of several people: it outlives its announcement, its organiser's account and its place,
// each reference becoming empty.
struct SessionEntrainement {
  std::string ID{};
  std::string AnnonceID{};       // empty: a replay, or the announcement is gone
  std::string OrganisateurID{};  // empty: the organiser's account is erased
  std::string LieuID{};          // empty: none
  std::chrono::system_clock::time_point Creneau{};
  int DureeMin = 0;  // 0: none
  std::string Statut{};     // en_composition, confirmee, annulee
  std::string RejoueeDe{};  // empty: none
  std::chrono::system_clock::time_point CreeLe{};
  std::optional<std::chrono::system_clock::time_point> AnnuleeLe{};
};

struct Participation {
  std::string ID{};
  std::string SessionID{};
  std::string CompteID{};
  std::string Statut{};  // pressentie, confirmee, desistee
  std::optional<std::chrono::system_clock::time_point> ConfirmeeLe{};
};

// Confirmed participations, the organiser's included, that confirm a session in composition.
inline constexpr int participantsPourConfirmer = 2;

// A second session for one announcement: the creation writes nothing.
inline constexpr ErreurNommee ErrSessionExistante{"une session existe déjà pour cette annonce"};

struct DepotSessionsEntrainement {
  virtual ~DepotSessionsEntrainement() = default;
  // One write: the session en_composition (whatever `s.Statut` says), the organiser confirmed now,
  // one pressentie participation per invitee (a repeat, or the organiser, ignored).
  // ErrSessionExistante when the announcement already has a session.
  virtual std::expected<SessionEntrainement, Erreur> CreerSessionEntrainement(
      const Contexte& ctx, const SessionEntrainement& s, const std::vector<std::string>& invites) = 0;
  virtual std::expected<std::optional<SessionEntrainement>, Erreur> SessionEntrainementParID(
      const Contexte& ctx, const std::string& id) = 0;
  // The announcement's only session, whatever its status.
  virtual std::expected<std::optional<SessionEntrainement>, Erreur> SessionParAnnonce(
      const Contexte& ctx, const std::string& annonceID) = 0;
  // The sessions where the account has a participation not desistee, newest creation first.
  virtual std::expected<std::vector<SessionEntrainement>, Erreur> SessionsEntrainementDuCompte(
      const Contexte& ctx, const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), its pages read by identifiers.
  virtual std::expected<DebutDeListe<SessionEntrainement>, Erreur> DebutSessionsEntrainementDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) = 0;
  virtual std::expected<std::vector<SessionEntrainement>, Erreur> SessionsEntrainementParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) = 0;
  // Sets the status; `le` becomes the cancellation time when the status is annulee. A cancelled
  // session stays cancelled. No row: no error.
  virtual std::expected<void, Erreur> MajStatutSession(const Contexte& ctx, const std::string& id,
                                                       const std::string& statut,
                                                       std::chrono::system_clock::time_point le) = 0;
  // Withdrawn ones included, by ascending participation identifier.
  virtual std::expected<std::vector<Participation>, Erreur> ParticipationsDeLaSession(
      const Contexte& ctx, const std::string& sessionID) = 0;
  virtual std::expected<std::optional<Participation>, Erreur> ParticipationDe(const Contexte& ctx,
                                                                             const std::string& sessionID,
                                                                             const std::string& compteID) = 0;
  // Inserts it pressentie; an existing desistee one becomes pressentie again, any other is kept.
  virtual std::expected<Participation, Erreur> AjouterParticipation(const Contexte& ctx,
                                                                   const std::string& sessionID,
                                                                   const std::string& compteID) = 0;
  // Sets the status; `le` becomes the confirmation time when the status is confirmee. A withdrawn
  // participation stays withdrawn (only AjouterParticipation invites it again). No row: no error.
  virtual std::expected<void, Erreur> MajParticipation(const Contexte& ctx, const std::string& sessionID,
                                                       const std::string& compteID, const std::string& statut,
                                                       std::chrono::system_clock::time_point le) = 0;
};

// The composite narrowed to what the handler group of applications and sessions uses.
struct DepotCandidaturesComplet : public virtual DepotCandidatures,
                                  public virtual DepotSessionsEntrainement,
                                  public virtual DepotAnnoncesComplet,
                                  public virtual DepotLieux {};

boost::json::object CandidatureVueCandidat(std::chrono::system_clock::time_point maintenant, const Candidature& c);
boost::json::object CandidatureVueOrganisateur(const std::string& initiale,
                                               std::chrono::system_clock::time_point maintenant,
                                               const Candidature& c);

}  // namespace coeur
