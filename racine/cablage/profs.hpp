#pragma once
// The teachers notebook over the server: its store, the teachers' links and the resolution of
// identifiers through merges.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/profs_handlers.hpp"

class Depot;
struct Serveur;

// The teachers' links, forwarded unchanged to the store.
class liensDesProfs final : public solo::LiensDeProfs {
 public:
  explicit liensDesProfs(Depot& depot) : depot_(depot) {}
  std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> LiensDesProfs(
      const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) override;
  std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                 const std::string& profID,
                                                 const std::vector<solo::LienProf>& liens) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeProfs {
  explicit groupeProfs(Serveur& s);
  groupeProfs(const groupeProfs&) = delete;
  groupeProfs& operator=(const groupeProfs&) = delete;

  liensDesProfs liens;
  solo::CarnetsResolusParFusion carnets;
  solo::HandlersProfs handlers;
};

// Step 11 of the route table, first: the teachers notebook; the group, for the import gate that
// mounts its routes.
std::shared_ptr<groupeProfs> enregistrerRoutesProfs(Multiplexeur& mux, Serveur& s);
