#include "routes.hpp"

#include "admin.hpp"
#include "analyses.hpp"
#include "carnet_fusion.hpp"
#include "carnets_perso.hpp"
#include "controle_origine.hpp"
#include "enveloppes.hpp"
#include "explications.hpp"
#include "galerie.hpp"
#include "google.hpp"
#include "internal/socle/http.hpp"
#include "lecteur.hpp"
#include "lieu_de_prise.hpp"
#include "magasin_memoire.hpp"
#include "plateforme/http/routeur.hpp"
#include "porte_locale.hpp"
#include "profil.hpp"
#include "qualification.hpp"
#include "rattrapage_vignettes.hpp"
#include "sante.hpp"
#include "serveur.hpp"
#include "stockage_routes.hpp"
#include "sessions_visibles.hpp"
#include "verification_email.hpp"

Handler routes(Serveur& s, plateforme::Routeur& mux) {
  // 1: the probes.
  // The probe never blocks: it is answered on the network thread, even when every worker waits.
  mux.Handle("GET /healthz", handleHealth, OptionsRoute{.SansAttente = true});
  mux.Handle("GET /readyz", [db = s.db](Reponse& w, const Requete& r) { handleReady(db, w, r); });
  // 2, 3: the local gate and the terms.
  enregistrerRoutesAuth(mux, s);
  enregistrerRoutesConsentement(mux, s);
  // 4: e-mail verification, only when the mailer really sends.
  enregistrerRoutesVerificationEmail(mux, s);
  // 6: the sessions screen.
  enregistrerRoutesSessionsVisibles(mux, s);
  // 7: the shooting-zone consent.
  enregistrerRoutesLieuDePrise(mux, s);

  // 8, 9: Google sign-in (answers 501 when not armed) and the list of sign-in methods.
  enregistrerRoutesGoogle(mux, s);
  enregistrerRoutesFournisseurs(mux, s);
  // 10: video records and markers.
  enregistrerRoutesLecteur(mux, s);
  // 11: the notebook catalogue (teachers, places, events, tags, the qualification sheet).
  enregistrerRoutesQualification(mux, s);
  // 12: the gallery and the grouping counts.
  enregistrerRoutesRegroupements(mux, s);
  // 13: merging notebook entries (teachers, places, events).
  enregistrerRoutesFusionCarnets(mux, s);
  // 15: the playback settings and their cascade.
  enregistrerRoutesReglagesLecture(mux, s);
  // 16: the storage group: the lane, the usage, the working copy's and the thumbnail's deposits.
  enregistrerRoutesStockage(mux, s);
  // 17: analyses (the information route answers even without a job service).
  enregistrerRoutesAnalyses(mux, s);
  // 19: the dancer profile.
  enregistrerRoutesProfil(mux, s);
  // 28: the administration.
  enregistrerRoutesAdmin(mux, s);
  // 29: the thumbnail catch-up of the outside worker.
  enregistrerRoutesRattrapageVignettes(mux, s);
  // 31: the analysis catch-up and the orphan purge.
  enregistrerRoutesRattrapageAnalyses(mux, s);
  // 38: the in-memory object store, only when it is the server's store.
  if (s.magasinServi != nullptr) { enregistrerRoutesMagasinMemoire(mux, *s.magasinServi); }
  // The origin check sits inside sansCache, so its refusals under /v0/ are not cached either.
  return sansCache(avecControleOrigine(s.origines, mux.CommeHandler()));
}
