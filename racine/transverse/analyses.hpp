#pragma once
// The analysis routes over the server: the dancer's group (step 17) and the workers' catch-up
// (step 31), with the server's job service and object store read at each request.
#include <expected>
#include <string>

#include "internal/solo/analyses_handlers.hpp"

struct Serveur;

// The server's object store seen through the two addresses a job needs; null without a store.
class magasinDAnalyse final : public solo::MagasinDAnalyse {
 public:
  explicit magasinDAnalyse(const Serveur& s) : s_(s) {}
  // Itself when the server has an object store at this moment, else null.
  solo::MagasinDAnalyse* siArme();

  std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                              const std::string& typeContenu, std::chrono::seconds ttl) override;
  std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                std::chrono::seconds ttl) override;

 private:
  const Serveur& s_;
};

// Built once at start-up; the routes hold a share of it.
struct groupeAnalyses {
  explicit groupeAnalyses(Serveur& s);
  groupeAnalyses(const groupeAnalyses&) = delete;
  groupeAnalyses& operator=(const groupeAnalyses&) = delete;

  Serveur& serveur;
  magasinDAnalyse magasin;
  solo::HandlersAnalyses handlers;
};

// The workers' routes; `c` is null when the service token proved the request.
void handleAdminAnalysesAFaire(groupeAnalyses& g, Reponse& w, const Requete& r, const Compte* c);
void handleAdminDemanderAnalyse(groupeAnalyses& g, Reponse& w, const Requete& r, const Compte* c);

// POST /v0/admin/objets-orphelins/purger, behind Admin: removes each noted key from the store and
// forgets the entry only once the store has let it go.
void handleAdminPurgerOrphelins(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);

// Step 17 of the route table.
void enregistrerRoutesAnalyses(Multiplexeur& mux, Serveur& s);
// Step 31: the two analysis catch-up routes and the orphan purge (acceptance routes join there).
void enregistrerRoutesRattrapageAnalyses(Multiplexeur& mux, Serveur& s);
