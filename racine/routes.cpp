#include "racine/routes.hpp"

#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/transverse/admin.hpp"
#include "racine/transverse/analyses_routes.hpp"
#include "racine/cablage/carnet_fusion.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/transverse/cli_import.hpp"
#include "racine/controle_origine.hpp"
#include "racine/cablage/danses.hpp"
#include "racine/cablage/entrainements.hpp"
#include "racine/enveloppes.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/cablage/candidatures.hpp"
#include "racine/cablage/espaces.hpp"
#include "racine/cablage/reglages_lecture.hpp"
#include "racine/cablage/galerie.hpp"
#include "racine/cablage/glossaire.hpp"
#include "racine/cablage/geocodage.hpp"
#include "racine/transverse/google.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/cablage/lecteur.hpp"
#include "racine/cablage/lieux.hpp"
#include "racine/cablage/lieu_de_prise.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/transverse/mesures.hpp"
#include "racine/cablage/partage.hpp"
#include "racine/cablage/playlists.hpp"
#include "racine/cablage/porte_locale.hpp"
#include "racine/cablage/presences.hpp"
#include "racine/cablage/profil.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/transverse/rgpd.hpp"
#include "racine/transverse/rattrapages_images.hpp"
#include "racine/transverse/recette.hpp"
#include "racine/sante.hpp"
#include "racine/cablage/seances_composees.hpp"
#include "racine/serveur.hpp"
#include "racine/cablage/sessions_visibles.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "racine/cablage/verification_email.hpp"
#include "racine/cablage/zones.hpp"

Handler routes(Serveur& s, plateforme::Routeur& mux) {
  // 1: the probes.
  // The probe never blocks: it is answered on the network thread, even when every worker waits.
  mux.Handle("GET /healthz", handleHealth, OptionsRoute{.SansAttente = true});
  mux.Handle("GET /readyz", [db = s.db, arret = s.arret](Reponse& w, const Requete& r) {
    handleReady(db, arret.get(), w, r);
  });
  // 2, 3: the local gate and the terms.
  enregistrerRoutesAuth(mux, s);
  enregistrerRoutesConsentement(mux, s);
  // 4: e-mail verification, only when the mailer really sends.
  enregistrerRoutesVerificationEmail(mux, s);
  // 5: the personal-data export and the account's erasure.
  enregistrerRoutesRGPD(mux, s);
  // 6: the sessions screen.
  enregistrerRoutesSessionsVisibles(mux, s);
  // 7: the shooting-zone consent.
  enregistrerRoutesLieuDePrise(mux, s);

  // 8, 9: Google sign-in (answers 501 when not armed) and the list of sign-in methods.
  enregistrerRoutesGoogle(mux, s);
  enregistrerRoutesFournisseurs(mux, s);
  // 10: video records and markers.
  const auto lecteur = enregistrerRoutesLecteur(mux, s);
  // 11: the notebook catalogue: teachers; places, events and tags; the qualification sheet.
  const auto profs = enregistrerRoutesProfs(mux, s);
  const auto perso = enregistrerRoutesCarnetsPerso(mux, s);
  const auto qualification = enregistrerRoutesQualification(mux, s);
  // 12: the gallery and the grouping counts.
  const auto galerie = enregistrerRoutesGalerie(mux, s);
  // 13: merging notebook entries (teachers, places, events).
  enregistrerRoutesFusionCarnets(mux, s);
  // 14: the dance vocabulary (its harvest only when switched on).
  enregistrerRoutesDanses(mux, s);
  // 15: the playback settings and their cascade.
  enregistrerRoutesReglagesLecture(mux, s);
  // 16: the storage group: the lane, the usage, the working copy's and the thumbnail's deposits.
  const auto stockage = enregistrerRoutesStockage(mux, s);
  // 17: analyses (the information route answers even without a job service).
  enregistrerRoutesAnalyses(mux, s);
  // 18: contacts, video shares, reports and moderation.
  enregistrerRoutesPartage(mux, s);
  // 19: the dancer profile.
  enregistrerRoutesProfil(mux, s);
  // 20: spaces, memberships and personal invitations.
  enregistrerRoutesEspaces(mux, s);
  enregistrerRouteAnnoncesEspace(mux, s);
  // 21: the HelloAsso link, only when armed.
  enregistrerRoutesHelloAsso(mux, s);
  // 22: announcements.
  enregistrerRoutesAnnonces(mux, s);
  // 23: applications to announcements.
  enregistrerRoutesCandidatures(mux, s);
  // 24, 25: zones, the account's zone and the proximity steps.
  enregistrerRoutesZones(mux, s);
  enregistrerRoutesProximite(mux, s);
  // 26, 27: community places and reviews, presences at places.
  enregistrerRoutesLieux(mux, s);
  enregistrerRoutesPresences(mux, s);
  // 28: the administration.
  enregistrerRoutesAdmin(mux, s);
  // 29: the thumbnail catch-up of the outside worker.
  enregistrerRoutesRattrapageVignettes(mux, s);
  // 30: the place geocoding catch-up.
  enregistrerRoutesRattrapageGeocodage(mux, s);
  // 31: the analysis catch-up and the orphan purge.
  enregistrerRoutesRattrapageAnalyses(mux, s);
  // 31, continued: the four acceptance routes, only in acceptance mode.
  if (s.recette) { enregistrerRoutesRecette(mux, s, {lecteur, &lecteur->magasin}); }
  // 32: the command-line import gate, only when armed, over the groups of steps 10 to 12 and 16.
  enregistrerRoutesPorteImport(mux, s,
                               {.profs = {profs, &profs->handlers},
                                .perso = {perso, &perso->handlers},
                                .qualification = {qualification, &qualification->handlers},
                                .galerie = {galerie, &galerie->handlers},
                                .lecteur = {lecteur, &lecteur->handlers},
                                .stockage = {stockage, &stockage->handlers}});
  // 33: cards, trainings and training sessions.
  enregistrerRoutesEntrainements(mux, s);
  // 34: the measurements, whenever a store exists (start-up always builds one).
  if (s.mesures != nullptr) { enregistrerRoutesMesures(mux, s); }
  // 35: music playlists and their attachment to a training.
  enregistrerRoutesPlaylists(mux, s);
  // 36: composed practice sessions.
  enregistrerRoutesSeancesComposees(mux, s);
  // 37: the glossary.
  enregistrerRoutesGlossaire(mux, s);
  // 38: the in-memory object store, only when it is the server's store.
  if (s.magasinServi != nullptr) { enregistrerRoutesMagasinMemoire(mux, *s.magasinServi); }
  // The origin check sits inside sansCache, so its refusals under /v0/ are not cached either. An
  // unreadable query is refused inside both, before the multiplexer: no handler, guard or store
  // sees it, and the origin check's refusal still comes first.
  return sansCache(avecControleOrigine(s.origines, sansRequeteIllisible(mux.CommeHandler())));
}
