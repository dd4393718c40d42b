// The sharing area's part of an account's and a video's erasure in memory: what the foreign keys
// do on PostgreSQL.
#include "internal/social/depot_memoire.hpp"

namespace social {

void ModerationMemoire::OublierCompteVerrouille(const std::string& compteID) {
  // A report stays for the moderators, without its author.
  for (auto& [id, s] : mem_.Signalements) {
    if (s.SignaleurID == compteID) { s.SignaleurID.clear(); }
  }
  // Contacts and shares on either side.
  std::erase_if(mem_.Liens, [&](const auto& e) {
    return e.second.ProposantID == compteID || e.second.DestinataireID == compteID;
  });
  std::erase_if(mem_.Partages, [&](const auto& e) {
    return e.second.ProprietaireID == compteID || e.second.BeneficiaireID == compteID;
  });
}

void ModerationMemoire::OublierVideoVerrouille(const std::string& videoID) {
  std::erase_if(mem_.Partages, [&](const auto& e) { return e.second.VideoID == videoID; });
}

}  // namespace social
