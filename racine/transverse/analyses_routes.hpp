#pragma once
// The analysis routes over the server: the dancer's group (step 17) and the workers' catch-up
// (step 31), with the server's job service and object store read at each request.
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "internal/identite/orphelins.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/analyses_handlers.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"

struct Serveur;

// An object store seen through the two addresses a job needs; null without a store.
class magasinDAnalyse final : public solo::MagasinDAnalyse {
 public:
  explicit magasinDAnalyse(std::function<solo::MagasinObjets*()> magasin) : magasin_(std::move(magasin)) {}
  // Itself when there is an object store at this moment, else null.
  solo::MagasinDAnalyse* siArme();

  std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                              const std::string& typeContenu, std::chrono::seconds ttl) override;
  std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                std::chrono::seconds ttl) override;

 private:
  solo::MagasinObjets* magasin() const { return magasin_ ? magasin_() : nullptr; }

  std::function<solo::MagasinObjets*()> magasin_;
};

// The workers' catch-up and the orphan purge.
struct HandlersRattrapageAnalyses {
  solo::DepotAnalyses& Analyses;
  solo::DepotLecteur& Lecteur;
  identite::DepotOrphelins& Orphelins;
  // Read at each call; null when none is armed.
  std::function<solo::FacadeAnalyses*()> Facade{};
  std::function<solo::MagasinObjets*()> Magasin{};

  // `c` is null when the service token proved the request.
  void AnalysesAFaire(Reponse& w, const Requete& r, const Compte* c) const;
  void DemanderUneAnalyse(Reponse& w, const Requete& r, const Compte* c) const;
  // POST /v0/admin/objets-orphelins/purger, behind Admin: removes each noted key from the store and
  // forgets the entry only once the store has let it go.
  void PurgerLesOrphelins(Reponse& w, const Requete& r, const Compte& admin) const;
};

// Step 17 of the route table.
void enregistrerRoutesAnalyses(Multiplexeur& mux, Serveur& s);
// Step 31: the two analysis catch-up routes and the orphan purge (acceptance routes join there).
void enregistrerRoutesRattrapageAnalyses(Multiplexeur& mux, Serveur& s);
