#pragma once
// The sharing area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/social/partages.hpp"

namespace social {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // Liens (contact links) and Signalements (reports) join with their features.
  std::map<std::string, Partage> Partages{};  // by share identifier
};

class ModerationMemoire : public virtual DepotPartages {
 public:
  explicit ModerationMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotPartages
  std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) override;
  std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx, const std::string& videoID) override;

 private:
  EtatMemoire& mem_;
};

}  // namespace social
