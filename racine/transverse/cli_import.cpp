/*
 * Mounts the import gate by binding existing handler objects to paths under /v0/import/, each
 * wrapped in the guard that Serveur::requireImport returns. The only handler written here reports
 * the account that the guard passes in. Registration goes through a wrapper around the
 * multiplexer, and two catch-all patterns close the prefix after the named routes.
 */
#include "racine/transverse/cli_import.hpp"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <utility>

#include "internal/identite/comptes.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/galerie_handlers.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/profs_handlers.hpp"
#include "internal/solo/qualification_handlers.hpp"
#include "internal/solo/stockage_handlers.hpp"
#include "racine/transverse/porte_import.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {
namespace json = boost::json;
}  // namespace

void handleImportCompte(Reponse& w, const Requete&, const Compte& c) {
  json::object o;
  o["id"] = EncoderID(Domaine::Compte, c.ID);
  o["email"] = c.EmailPrincipal;
  o["prenom"] = c.Prenom;
  o["statut"] = c.Statut;
  o["conditions_a_jour"] = identite::AJour(c);
  // Sorting comes last so that the order of keys in the answer does not depend on the order of the
  // assignments above; a new field belongs before this call.
  TrierCles(o);
  WriteJSON(w, 200, o);
}

void enregistrerRoutesPorteImport(Multiplexeur& mux, Serveur& s, const GroupesImportes& groupes) {
  // With the gate off, not even the catch-all patterns are registered.
  if (!s.importCLI) { return; }
  // The handlers bound below hold raw pointers that own nothing, so the wrapper is given a shared
  // copy of the groups, whose shared_ptr members own the objects. Register through m and not
  // through mux, or a route goes in without that copy.
  multiplexeurQuiRetient retient(mux, std::make_shared<const GroupesImportes>(groupes));
  Multiplexeur& m = retient;
  auto garde = [&s](HandlerCompte h) { return s.requireImport(std::move(h)); };
  // The groups must be set when the gate is armed. Their pointers are bound without a test and
  // followed only when a request arrives, so a null one would not show at start-up.
  solo::HandlersProfs* profs = groupes.profs.get();
  solo::HandlersCarnetsPerso* perso = groupes.perso.get();
  solo::HandlersQualification* q = groupes.qualification.get();
  solo::HandlersLecteur* lecteur = groupes.lecteur.get();
  const solo::HandlersStockage* stockage = groupes.stockage.get();
  m.Handle("GET /v0/import/compte", garde(handleImportCompte));
  m.Handle("GET /v0/import/profs", garde(std::bind_front(&solo::HandlersProfs::MonCarnetDeProfs, profs)));
  m.Handle("POST /v0/import/profs", garde(std::bind_front(&solo::HandlersProfs::AjouterUnProf, profs)));
  m.Handle("GET /v0/import/lieux-perso", garde(std::bind_front(&solo::HandlersCarnetsPerso::MonCarnetDeLieux, perso)));
  m.Handle("POST /v0/import/lieux-perso",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::AjouterUnLieuPerso, perso)));
  m.Handle("GET /v0/import/evenements",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::MonCarnetDEvenements, perso)));
  m.Handle("POST /v0/import/evenements",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::AjouterUnEvenement, perso)));
  m.Handle("GET /v0/import/videos",
           garde(std::bind_front(&solo::HandlersGalerie::PeindreLaGalerie, groupes.galerie.get())));
  m.Handle("POST /v0/import/videos", garde(std::bind_front(&solo::HandlersLecteur::PoserVideo, lecteur)));
  m.Handle("PATCH /v0/import/videos/{id}", garde(std::bind_front(&solo::HandlersLecteur::CorrigerVideo, lecteur)));
  m.Handle("GET /v0/import/videos/{id}/qualification",
           garde(std::bind_front(&solo::HandlersQualification::LireLaFiche, q)));
  m.Handle("PUT /v0/import/videos/{id}/qualification",
           garde(std::bind_front(&solo::HandlersQualification::QualifierLaVideo, q)));
  m.Handle("POST /v0/import/videos/{id}/depot",
           garde(std::bind_front(&solo::HandlersStockage::DemanderUnDepot, stockage)));
  m.Handle("POST /v0/import/videos/{id}/depot/confirmer",
           garde(std::bind_front(&solo::HandlersStockage::ConfirmerUnDepot, stockage)));
  // Any other path or method under the gate: the same 404 as an unknown path, never a 405.
  auto inconnu = [](Reponse& w, const Requete& r, const Compte&) { handleImportCheminInconnu(w, r); };
  // The pattern with the final slash stands for what lies below the prefix, and the bare path
  // needs its own. Both are wrapped like the named routes, so the 404 is written only for a
  // request that the guard has let through.
  m.Handle("/v0/import/", garde(inconnu));
  m.Handle("/v0/import", garde(inconnu));
}
