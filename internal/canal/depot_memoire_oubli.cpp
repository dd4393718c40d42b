// The circles' part of an account's erasure in memory: what the foreign keys do on PostgreSQL.
#include <set>

#include "internal/canal/depot_memoire.hpp"

namespace canal {

void EspacesMemoire::OublierCompteVerrouille(const std::string& compteID) {
  // The spaces it leads survive archived, for their members; the invitations it used stay, unused by anyone.
  for (auto& [_, e] : mem_.Espaces) {
    if (e.AnimateurID != compteID) { continue; }
    e.Statut = "archive";
    e.AnimateurID.clear();
  }
  for (auto& [_, i] : mem_.InvitationsEspace) {
    if (i.UtiliseePar == compteID) { i.UtiliseePar.clear(); }
  }
  std::erase_if(mem_.Adhesions, [&](const auto& e) { return e.second.CompteID == compteID; });
  // The HelloAsso links go with their projections, and the account's viewed orders (linked or no
  // longer) with them; the invitations issued for those orders stay, detached from them.
  std::set<std::string> liaisons, commandes;
  for (const auto& [lid, l] : mem_.LiaisonsHelloAsso) {
    if (l.CompteID == compteID) { liaisons.insert(lid); }
  }
  for (const auto& [cid, c] : mem_.CommandesVues) {
    if (c.CompteID == compteID) { commandes.insert(cid); }
  }
  for (auto& [_, i] : mem_.InvitationsEspace) {
    if (commandes.contains(i.CommandeVueID)) { i.CommandeVueID.clear(); }
  }
  std::erase_if(mem_.CommandesVues, [&](const auto& e) { return commandes.contains(e.first); });
  std::erase_if(mem_.ProjectionsBilletterie, [&](const auto& e) { return liaisons.contains(e.second.LiaisonID); });
  std::erase_if(mem_.LiaisonsHelloAsso, [&](const auto& e) { return liaisons.contains(e.first); });
}

}  // namespace canal
