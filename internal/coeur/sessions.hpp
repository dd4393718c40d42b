#pragma once
// Applications to announcements: one per person and announcement, answered once by the organiser
// within 48 hours. Passing the deadline is read off the clock; nothing ever writes it.
#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/socle/erreur.hpp"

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
  // Writes the answer only while the application still waits at `le` (stored envoyee, deadline not
  // passed), so that two answers never both land; false when nothing was written.
  virtual std::expected<bool, Erreur> RepondreCandidature(const Contexte& ctx, const std::string& id,
                                                          const std::string& statut, const std::string& formule,
                                                          std::chrono::system_clock::time_point le) = 0;
};

// The composite narrowed to what the handler group of applications uses.
struct DepotSessionsComplet : public virtual DepotCandidatures, public virtual DepotAnnoncesComplet {};

boost::json::object CandidatureVueCandidat(std::chrono::system_clock::time_point maintenant, const Candidature& c);
boost::json::object candidatureVueOrganisateur(const std::string& initiale,
                                               std::chrono::system_clock::time_point maintenant,
                                               const Candidature& c);

}  // namespace coeur
