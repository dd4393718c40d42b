#pragma once
// The import gate's routes: the notebook and storage handlers of the ordinary routes, mounted under
// /v0/import/ behind the gate's guard, and the route that tells the importer whom it acts for.
#include <memory>

#include "internal/socle/http_fwd.hpp"

struct Serveur;
namespace solo {
struct HandlersCarnetsPerso;
struct HandlersGalerie;
struct HandlersLecteur;
struct HandlersProfs;
struct HandlersQualification;
struct HandlersStockage;
}  // namespace solo

// GET /v0/import/compte: whom the gate acts for. The guard (Serveur::requireImport, authz.cpp) has
// already required the current terms, so conditions_a_jour is always true here.
void handleImportCompte(Reponse& w, const Requete& r, const Compte& c);

// The ordinary routes' handler groups the gate mounts, each shared with the routes the route table
// registered it for: only the guard differs.
struct GroupesImportes {
  std::shared_ptr<solo::HandlersProfs> profs{};
  std::shared_ptr<solo::HandlersCarnetsPerso> perso{};
  std::shared_ptr<solo::HandlersQualification> qualification{};
  std::shared_ptr<solo::HandlersGalerie> galerie{};
  std::shared_ptr<solo::HandlersLecteur> lecteur{};
  std::shared_ptr<const solo::HandlersStockage> stockage{};
};

// Step 32 of the route table: nothing unless the gate is armed. Each route behind the gate's guard.
void enregistrerRoutesPorteImport(Multiplexeur& mux, Serveur& s, const GroupesImportes& groupes);
