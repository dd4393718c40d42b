// The account's erasure and its personal-data export, on both roots: the erasure's outcome over
// every area for an account that owns one of everything, the routes' exact answers, what a failed
// erasure or a failed read leaves, and the bound on an account's text that keeps its export small.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/canal/export_personnel.hpp"
#include "internal/coeur/export_personnel.hpp"
#include "internal/identite/export_personnel.hpp"
#include "internal/identite/non_inclus.hpp"
#include "internal/identite/profil_handlers.hpp"
#include "internal/mesures/depot_memoire.hpp"
#include "internal/mesures/depot_pg.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/document_par_cles.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/texte_du_compte.hpp"
#include "internal/social/export_personnel.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/export_personnel.hpp"
#include "internal/solo/playlists_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"
#include "internal/solo/seances_handlers.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/video/video.hpp"
#include "outils/marque/marque.hpp"
#include "racine/auth.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/rgpd.hpp"
#include "racine/transverse/source_export.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/magasin_qui_note.hpp"
#include "tests/support/magasin_reglable.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"
#include "tests/support/reponses_notees.hpp"
#include "tests/support/sanitiseurs.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Compared byte for byte with the body of a 400. The raw literal keeps the JSON escapes before the
// inner quotes as they travel; the line feed sits in an ordinary literal of its own, because
// inside a raw one it would be a backslash and an n.
constexpr std::string_view kNonConfirmee =
    R"({"error":"suppression non confirmée : le corps doit porter {\"confirmation\":\"supprimer mon compte\"}"})"
    "\n";
// The one body the erasure accepts here. UneConfirmationInexacteRepond400EtNeToucheARien sends
// near misses of it: a trailing space, a capital, another key, an array.
constexpr std::string_view kConfirme = R"({"confirmation":"supprimer mon compte"})";
// A fixed past time for a cancellation older than the erasure. If the erasure stamped that session
// again, the exact comparison with this value would fail. It goes down to the microsecond, the
// finest a PostgreSQL timestamp holds, so it comes back unchanged from both roots.
const auto kAnnuleeLe = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::microseconds(123456);

// What one account owns in every area, and what it shares with the other.
struct Possessions {
  // Raw store ids, not the encoded ones the API shows: a test that looks for one in an answer
  // passes it through EncoderID first. The application and the three training sessions stay empty
  // when the account was peopled without another one.
  std::string compte, video, prof, lieuPerso, evenement, carte, entrainement, seance, playlist, composee, espace,
      invitation, zone, lieu, presence, liaison, commande, annonce, candidature;
  // Training sessions: opened from its announcement with the other invited, one it cancelled
  // earlier, and the other's session it is invited to.
  std::string sessionOuverte, sessionAnnulee, sessionInvitee;
  // Read back from the stored video by ClesDansLeMagasin, not written by hand. One test refuses
  // the removal of the first key and expects the second gone, so the peopled video must keep at
  // least two.
  std::vector<std::string> cles;  // the video's keys in the object store
};

// Runs every test once per root, with a real HTTP server in front of the depot. The member order
// counts: members are destroyed in reverse, so the server goes before the routes, the Serveur and
// the measures it answers from. Most tests people bea, then ana who meets her, act on ana through
// the routes, and read the outcome straight from the depot.
class Rgpd : public soutien::RacineDepot {
 protected:
  // Builds from the inside out: depot from the base, measures, store, then the Serveur that
  // borrows them, and the HTTP server once all is in place.
  void SetUp() override {
    RacineDepot::SetUp();
    // A fatal assertion in the base's SetUp only returns from that function. Without this check
    // the lines below would go on with a depot that may not be there.
    if (HasFatalFailure()) { return; }
    // The measures have their own depot, apart from the composite one, so its kind must follow the
    // root under test by hand.
    mesures = SurPg() ? mesures::NewDepotPg(Pool()) : mesures::NewDepotMemoire();
    // The tie that lets the erasure reach the account's measures: the tests send one DELETE and
    // then find none of them left.
    depot->RelierMesures(mesures.get());
    // The raw pointer is taken before ownership moves to the Serveur, so the tests can set
    // refusals and look at keys. It is valid only while s.stockage holds this very store; a test
    // that resets or replaces the store must not use magasin afterwards.
    auto m = std::make_unique<soutien::MagasinReglable>();
    magasin = m.get();
    s.stockage = std::move(m);
    s.poserDepot(*depot);
    // The tests speak plain HTTP to a local port, while a Secure cookie is meant to travel over
    // HTTPS only.
    s.cookieSecure = false;
    s.mesures = mesures.get();
    // Comes last, once the Serveur carries its depot, store and measures, so that no request can
    // meet a half-filled one.
    srv = std::make_unique<soutien::ServeurDeTest>(routes(s, mux));
  }

  // Opens the session directly in the depot and hands its token to a new client, so no test goes
  // through a sign-in. Each call adds a session to the account; the erasure has to remove them
  // all, not just the one that asks.
  Navigateur Connecter(const std::string& compteID) {
    Navigateur n(*srv);
    n.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, compteID));
    return n;
  }

  // One of everything for `compte`; `autre` (already peopled, or empty) meets it in the shared areas.
  Possessions Peupler(const std::string& email, const std::string& prenom, const Possessions* autre) {
    // Filled in the order the records need each other: account, zone, video, then what points at
    // them. EXPECT, not ASSERT, is used throughout because ASSERT can only return from a void
    // function.
    Possessions p;
    p.compte = NouveauCompte(email, prenom);
    // One clock reading for the whole account, so the slots, presences and deposits below keep
    // exact distances from one another.
    const auto t0 = std::chrono::system_clock::now();
    // Comes early because both the account and its announcement will point at this zone, which
    // itself names the account as its creator.
    p.zone = depot->CreerZone(ctx, {.Nom = "Zone " + prenom, .CreePar = p.compte, .Centroide = Coordonnee{45.7, 4.8}})
                 .value()
                 .ID;
    p.video = depot->CreerVideo(ctx, {.CompteID = p.compte, .Titre = "cours", .Source = "fichier"}).value().ID;
    // Keys live under "u/", the account, then the video. The same "u/<account>/" is the prefix the
    // orphan journal must name when no store is there to list what lies under it.
    const std::string base = "u/" + p.compte + "/" + p.video + "/";
    // Gives the video a working copy and, next, a thumbnail, both marked as deposited at t0. Only
    // the records exist at this point; the objects are put in the store further down.
    EXPECT_TRUE(depot->MajObjetVideo(ctx, p.video, video::ObjetVideo{.Cle = base + "travail.webm", .DeposeLe = t0}));
    EXPECT_TRUE(depot->MajVignetteVideo(ctx, p.video, video::ObjetVideo{.Cle = base + "vignette.jpg", .DeposeLe = t0}));
    // Reads the video again after both updates, as the record returned by CreerVideo knew neither
    // key.
    p.cles = video::ClesDansLeMagasin(depot->VideoParID(ctx, p.video).value().value());
    // Puts a ten-byte object under each key. Without it, checking after an erasure that the store
    // no longer contains the key would prove nothing.
    for (const auto& c : p.cles) { magasin->Poser(c, 10, "video/webm"); }
    EXPECT_TRUE(depot->RemplacerMarqueurs(ctx, p.video, {{.T = 3, .A = 3, .B = 5, .Label = "passe"}}));
    // The id is chosen here, not drawn by the depot, and the export shows it as it stands:
    // "job_Ana", with no encoding. The first name keeps it distinct between accounts.
    EXPECT_TRUE(depot->CreerAnalyse(ctx, {.ID = "job_" + prenom, .CompteID = p.compte, .VideoID = p.video,
                                          .Lanes = {"transcript"}}));
    p.prof = depot->CreerProf(ctx, {.CompteID = p.compte, .Nom = "Camille"}).value().ID;
    p.lieuPerso = depot->CreerLieuPerso(ctx, {.CompteID = p.compte, .Alias = "studio"}).value().ID;
    p.evenement = depot->CreerEvenement(ctx, {.CompteID = p.compte, .Nom = "stage"}).value().ID;
    // Ties the video to the private place just created and brings in the account's one label,
    // "tour", which the export lists in a section of its own.
    EXPECT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = p.video, .CompteID = p.compte, .Niveau = "avance",
                                                    .LieuPersoID = p.lieuPerso, .Etiquettes = {"tour"}}));
    EXPECT_TRUE(depot->PoserReglageExplications(
        ctx, {.CompteID = p.compte, .Portee = "global", .Saut = "herite", .Vitesse = "herite"}));
    p.carte = depot->CreerCarte(ctx, {.CompteID = p.compte, .VideoRef = "ref", .T = 3, .Difficulte = 2}).value().ID;
    p.entrainement = depot->CreerEntrainement(ctx, {.CompteID = p.compte, .Nom = "tours", .TailleLot = 5,
                                                    .Strategie = "mix", .RatioRevision = 80})
                         .value()
                         .ID;
    // A session hangs from its training, not from the account. The tests therefore ask for it by
    // the training's id, even after the training is gone.
    p.seance = depot->CreerSeance(ctx, {.EntrainementID = p.entrainement, .Numero = 1}).value().ID;
    p.playlist = depot->CreerPlaylist(ctx, {.CompteID = p.compte, .Nom = "lent", .Ambiance = "rythme_lent"}).value().ID;
    EXPECT_TRUE(depot->RemplacerPistes(ctx, p.playlist, {{.Titre = "a", .Ordre = 0}}));
    p.composee = depot->CreerSeanceComposee(ctx, {.CompteID = p.compte, .Nom = "revoir"}).value().ID;
    EXPECT_TRUE(depot->RemplacerPassagesComposes(ctx, p.composee, {{.VideoRef = "r", .VideoTitre = "c", .Ordre = 0}}));
    // The invitation code carries the first name so that two peopled accounts never share one.
    p.espace = depot->CreerEspace(ctx, {.AnimateurID = p.compte, .Type = "cours", .Nom = "Salsa " + prenom,
                                        .CodeInvitation = "CODE" + prenom})
                   .value()
                   .ID;
    // The animator also gets a membership, with its own role, beside being named on the space. The
    // export reads that membership to describe the space.
    EXPECT_TRUE(depot->RejoindreEspace(ctx, p.espace, p.compte, "animateur").value());
    p.invitation = depot->CreerInvitations(ctx, p.espace, {{"Durand", "Léa", "lea@exemple.fr"}}).value().at(0).ID;
    // Start of a chain the erasure has to cut at the right place: the link belongs to the account,
    // the order to the link, and the invitation points at the order. The link and its order go;
    // the invitation stays in the space without its order.
    p.liaison = depot->CreerLiaisonHelloAsso(ctx, {.CompteID = p.compte, .OrganizationSlug = "asso-" + prenom})
                    .value()
                    .ID;
    EXPECT_TRUE(
        depot->RemplacerProjections(ctx, p.liaison, {{.FormSlug = "cours", .Tarif = "Plein", .EspaceID = p.espace}}));
    p.commande = depot->CreerCommandeVue(ctx, {.LiaisonID = p.liaison, .OrderID = "12345", .Etat = "payee"}).value().ID;
    // Attaches the invitation to the order, so that CommandeVueID holds a value the erasure can be
    // seen to empty.
    EXPECT_TRUE(depot->RattacherInvitationsCommande(ctx, p.commande, {p.invitation}));
    // A studio is a community place: it outlives its creator, unlike the home another test records
    // with the type "domicile".
    p.lieu = depot->CreerLieu(ctx, {.CreateurID = p.compte, .Type = "studio", .Nom = "Studio " + prenom,
                                    .Quartier = "centre"})
                 .value()
                 .ID;
    // The creator reviews its own place. Once ana is peopled after bea, ana's place counts one
    // review and bea's two; after ana's erasure they must count zero and one.
    EXPECT_TRUE(depot->AjouterAvisLieu(ctx, p.lieu, p.compte));
    p.presence = depot->CreerPresence(ctx, {.LieuID = p.lieu, .CompteID = p.compte, .Debut = t0 + 1h, .Fin = t0 + 2h})
                     .value()
                     .ID;
    // Set-aside dances and glossary versions name their author by e-mail, not by account id. An
    // erasure that looked for the id alone would leave the address there, so the tests check what
    // replaces it.
    EXPECT_TRUE(depot->EcarterDanse(ctx, {.Cle = "danse" + prenom, .Motif = "rare", .Par = email}));
    EXPECT_TRUE(depot->AjouterTermeGlossaire(ctx, {.Terme = "terme" + prenom, .Danse = "salsa"}));
    EXPECT_TRUE(depot->PublierGlossaire(ctx, email));
    // One single measure, so that forgetting the account by hand returns 1 if it is still there
    // and 0 if the erasure already took it.
    EXPECT_TRUE(mesures->Enregistrer(ctx, p.compte, {{.Nom = "m"}}, t0));
    // Closes a loop: the account points at the zone and the zone at the account. The erasure must
    // undo it without losing the zone, which others may use.
    EXPECT_TRUE(depot->MajZoneDuCompte(ctx, p.compte, p.zone));
    // The slot starts a day ahead, so the announcement is still "active" when the export describes
    // it a moment later.
    p.annonce = depot->CreerAnnonce(ctx,
                                    {.OrganisateurID = p.compte, .VideoID = p.video, .DeclarationContexte = "cours",
                                     .TiersInformes = true, .Danse = "salsa", .Ambiance = "on_decouvre_ensemble",
                                     .PlacesIndifferent = 1, .ZoneID = p.zone, .ZoneQuartier = "centre"},
                                    {{.Debut = t0 + 24h, .DureeMin = 60}}, t0)
                    .value()
                    .ID;
    // A session besides the one a test will open to send its request, so the erasure has more to
    // close than the session that calls it.
    soutien::OuvrirSessionDeTest(s, ctx, p.compte);
    if (autre != nullptr) {
      // Each joins the other's space (this one through the other's invitation), they are contacts,
      // share their videos both ways, review the other's place, and this one reports a share.
      EXPECT_EQ(depot->UtiliserInvitation(ctx, autre->invitation, autre->espace, p.compte, t0).value(),
                canal::UsageInvitation::Rejoint);
      // The other joins directly, without the invitation of this space, which therefore stays
      // "emise" in the export.
      EXPECT_TRUE(depot->RejoindreEspace(ctx, p.espace, autre->compte, "membre").value());
      // This account is the proposer, hence the role "proposant" its export must show.
      EXPECT_TRUE(depot->ProposerContact(ctx, p.compte, autre->compte));
      // The actions are stored as one comma-separated text; the export must give them as an array,
      // here "voir" and "copier".
      EXPECT_TRUE(depot->CreerPartage(ctx, {.ProprietaireID = p.compte, .BeneficiaireID = autre->compte,
                                            .VideoID = p.video, .Actions = "voir,copier", .Statut = "actif"}));
      // The share received is kept in a variable because the report just below names it by id.
      auto recu = depot->CreerPartage(ctx, {.ProprietaireID = autre->compte, .BeneficiaireID = p.compte,
                                            .VideoID = autre->video, .Actions = "voir", .Statut = "actif"});
      EXPECT_TRUE(recu);
      // A report made by this account on the other's video. It has to survive the reporter's
      // erasure, and the deletion of the share it names, with an empty SignaleurID.
      EXPECT_TRUE(depot->CreerSignalement(ctx, {.PartageID = recu->ID, .VideoID = autre->video,
                                                .SignaleurID = p.compte, .Motif = "autre"}));
      EXPECT_TRUE(depot->AjouterAvisLieu(ctx, autre->lieu, p.compte));
      // Each applies to the other's announcement.
      p.candidature =
          depot->CreerCandidature(ctx, {.AnnonceID = autre->annonce, .CandidatID = p.compte, .Message = "moi"}, t0)
              .value()
              .ID;
      // The other's application goes the opposite way: it sits under this account's announcement
      // and must vanish with it, though another person wrote it.
      EXPECT_TRUE(depot->CreerCandidature(
          ctx, {.AnnonceID = p.annonce, .CandidatID = autre->compte, .Message = "et moi"}, t0));
      // Set at the other's place and drawn from this account's announcement, so after the erasure
      // one reference must remain and the other be emptied.
      p.sessionOuverte = depot->CreerSessionEntrainement(ctx,
                                                         {.AnnonceID = p.annonce, .OrganisateurID = p.compte,
                                                          .LieuID = autre->lieu, .Creneau = t0 + 24h, .DureeMin = 90},
                                                         {autre->compte})
                             .value()
                             .ID;
      // The other confirms, which gives its participation a state of its own to keep when the
      // organiser disappears.
      EXPECT_TRUE(depot->MajParticipation(ctx, p.sessionOuverte, autre->compte, "confirmee", t0));
      // Created with no announcement, place, duration or guest: the export must then write null
      // for the first three.
      p.sessionAnnulee =
          depot->CreerSessionEntrainement(ctx, {.OrganisateurID = p.compte, .Creneau = t0 - 24h}, {}).value().ID;
      // Cancelled at the fixed time, well before the erasure, which cancels the account's sessions
      // but must leave this stamp alone.
      EXPECT_TRUE(depot->MajStatutSession(ctx, p.sessionAnnulee, "annulee", kAnnuleeLe));
      // Here the other organises and this account is the guest. It never answers, so its
      // participation stays "pressentie" and nothing about the session itself should move when it
      // leaves.
      p.sessionInvitee = depot->CreerSessionEntrainement(
                                  ctx, {.AnnonceID = autre->annonce, .OrganisateurID = autre->compte, .Creneau = t0},
                                  {p.compte})
                             .value()
                             .ID;
    }
    return p;
  }

  // Everything the other account keeps, read the same way after each test's action.
  std::string CeQueGardeBea() {
    // Gives one line such as "videos=1 marqueurs=1 ...", so a single comparison covers every area
    // and a failure shows which figure moved. Contacts, shares and applications are left out on
    // purpose: they rightly go with the erased account.
    std::string d;
    const auto n = [&](std::string_view nom, std::size_t v) { d += std::string(nom) + "=" + std::to_string(v) + " "; };
    n("videos", depot->VideosDuCompte(ctx, bea.compte).value().size());
    n("marqueurs", depot->MarqueursDeVideo(ctx, bea.video).value().size());
    n("analyses", depot->AnalysesDeVideo(ctx, bea.video).value().size());
    n("profs", depot->ProfsDuCompte(ctx, bea.compte).value().size());
    n("cartes", depot->CartesDuCompte(ctx, bea.compte).value().size());
    n("seances", depot->SeancesDeLEntrainement(ctx, bea.entrainement).value().size());
    n("pistes", depot->PistesDePlaylist(ctx, bea.playlist).value().size());
    n("passages", depot->PassagesDeSeanceComposee(ctx, bea.composee).value().size());
    n("presences", depot->PresencesDuCompte(ctx, bea.compte).value().size());
    n("lieux", depot->LieuxDuCompte(ctx, bea.compte).value().size());
    // Counts bea's own space and, once ana is there, ana's as well. An archived space still
    // counts: the figure taken before the archiving must equal the one read after it.
    n("espaces", depot->EspacesDuCompte(ctx, bea.compte).value().size());
    n("annonces", depot->AnnoncesDuCompte(ctx, bea.compte).value().size());
    n("creneaux", depot->CreneauxDeLAnnonce(ctx, bea.annonce).value().size());
    // Two once ana is peopled: the session bea organises and the one ana invited her to.
    // Cancelling and detaching the second must not take it out of her list.
    n("sessions d'entrainement", depot->SessionsEntrainementDuCompte(ctx, bea.compte).value().size());
    // Looks in the object store itself, not at the video's record. It goes through magasin, so
    // this method must not be called once the store has been reset or replaced.
    n("objets", static_cast<std::size_t>(std::count_if(bea.cles.begin(), bea.cles.end(),
                                                        [&](const auto& c) { return magasin->Contient(c); })));
    return d;
  }

  // Declared ahead of s and srv, which use it, and so destroyed after them.
  std::unique_ptr<mesures::Depot> mesures{};
  // Borrowed: s.stockage owns the store.
  soutien::MagasinReglable* magasin = nullptr;
  Serveur s{};
  plateforme::Routeur mux{};
  // Destroyed before the router and the Serveur, so no request is being served while they go.
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  Possessions bea{}, ana{};
};

// Erases ana through the route, then checks three groups in turn: what was hers is gone, what she
// gave to others stays without her name, and bea's belongings are unchanged.
TEST_P(Rgpd, LEffacementEmporteLePersonnelEtDetacheLeCommunSansToucherAuxAutres) {
  // Peopled first and alone, since ana's records need her announcement, place, video and
  // invitation to exist.
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  // Taken once ana is peopled, so it includes what bea holds through her: membership of ana's
  // space and a seat in her session.
  const std::string gardeAvant = CeQueGardeBea();
  // An archived space keeps its first archive time.
  ASSERT_TRUE(depot->ArchiverEspace(ctx, ana.espace));

  // The session must be open before the erasure, as it is the one that asks for it and then has to
  // be refused.
  Navigateur nav = Connecter(ana.compte);
  // Floored to the millisecond because the cancellation time read back may be coarser than the
  // clock. With a start at .1239 s kept as .123, a stored .1235 still passes.
  const auto avant = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  ReponseHTTP r = nav.Envoyer("DELETE", "/v0/auth/moi", kConfirme);
  EXPECT_EQ(r.Statut, 204);
  EXPECT_EQ(r.Corps, "");
  // An empty value means the answer does set the session cookie, to nothing, and so clears it. A
  // failed erasure instead sets no cookie at all, which its own test checks.
  EXPECT_EQ(soutien::CookieSession(r), "");
  // The same client asks again: the session is gone from the server too, not merely from the
  // browser.
  EXPECT_EQ(nav.Envoyer("GET", "/v0/auth/moi").Statut, 401);

  // What was the account's own is gone.
  EXPECT_FALSE(depot->CompteParID(ctx, ana.compte).value());
  // A count with the name of its area, so the loop can report every area that kept something and
  // not stop at the first.
  struct Vide {
    const char* quoi;
    std::size_t n;
  };
  std::vector<Vide> vides;
  const auto noter = [&](const char* quoi, std::size_t n) { vides.push_back({quoi, n}); };
  noter("videos", depot->VideosDuCompte(ctx, ana.compte).value().size());
  // Asked by the video's id, which no longer exists. Going through the account would find nothing
  // anyway and would hide markers left behind; the same holds for analyses, sessions, tracks,
  // passages, projections and slots.
  noter("marqueurs", depot->MarqueursDeVideo(ctx, ana.video).value().size());
  noter("analyses", depot->AnalysesDeVideo(ctx, ana.video).value().size());
  noter("profs", depot->ProfsDuCompte(ctx, ana.compte).value().size());
  noter("lieux perso", depot->LieuxPersoDuCompte(ctx, ana.compte).value().size());
  noter("evenements", depot->EvenementsDuCompte(ctx, ana.compte).value().size());
  noter("reglages", depot->ReglagesExplicationsDuCompte(ctx, ana.compte).value().size());
  noter("cartes", depot->CartesDuCompte(ctx, ana.compte).value().size());
  noter("entrainements", depot->EntrainementsDuCompte(ctx, ana.compte).value().size());
  noter("seances", depot->SeancesDeLEntrainement(ctx, ana.entrainement).value().size());
  noter("playlists", depot->PlaylistsDuCompte(ctx, ana.compte).value().size());
  noter("pistes", depot->PistesDePlaylist(ctx, ana.playlist).value().size());
  noter("composees", depot->SeancesComposeesDuCompte(ctx, ana.compte).value().size());
  noter("passages", depot->PassagesDeSeanceComposee(ctx, ana.composee).value().size());
  noter("presences", depot->PresencesDuCompte(ctx, ana.compte).value().size());
  noter("liaisons", depot->LiaisonsHelloAssoDuCompte(ctx, ana.compte).value().size());
  noter("projections", depot->ProjectionsDeLaLiaison(ctx, ana.liaison).value().size());
  noter("avis", depot->AvisLieuDuCompte(ctx, ana.compte).value().size());
  noter("identites", depot->IdentitesDuCompte(ctx, ana.compte).value().size());
  noter("sessions", depot->SessionsDuCompte(ctx, ana.compte).value().size());
  // Ana was bea's only contact, so bea's list must now be empty: a link goes when either side
  // leaves.
  noter("contacts de bea", depot->LiensDuCompte(ctx, bea.compte).value().size());
  // Shares go in both directions, whichever of the two accounts owned the video.
  noter("partages recus par bea", depot->PartagesRecus(ctx, bea.compte).value().size());
  noter("partages emis par bea", depot->PartagesEmisParLeCompte(ctx, bea.compte).value().size());
  noter("annonces", depot->AnnoncesDuCompte(ctx, ana.compte).value().size());
  noter("creneaux", depot->CreneauxDeLAnnonce(ctx, ana.annonce).value().size());
  noter("candidatures a son annonce", depot->CandidaturesDeLAnnonce(ctx, ana.annonce).value().size());
  noter("candidatures emises", depot->CandidaturesEmises(ctx, ana.compte).value().size());
  // The application bea made to ana's announcement goes with the announcement, so bea's own list
  // is empty as well.
  noter("candidatures emises par bea", depot->CandidaturesEmises(ctx, bea.compte).value().size());
  noter("candidatures a l'annonce de bea", depot->CandidaturesDeLAnnonce(ctx, bea.annonce).value().size());
  noter("sessions d'entrainement", depot->SessionsEntrainementDuCompte(ctx, ana.compte).value().size());
  // Checks ana's seat session by session, since the sessions themselves remain and could still
  // hold it.
  for (const auto& se : {ana.sessionOuverte, ana.sessionAnnulee, ana.sessionInvitee}) {
    noter("participation", depot->ParticipationDe(ctx, se, ana.compte).value() ? 1 : 0);
  }
  // OublierCompte returns how many measures it removed. Zero means the erasure had already taken
  // the one Peupler recorded.
  noter("mesures", static_cast<std::size_t>(mesures->OublierCompte(ctx, ana.compte).value()));
  for (const Vide& v : vides) {
    EXPECT_EQ(v.n, 0u) << v.quoi;
  }
  EXPECT_FALSE(depot->AdhesionDe(ctx, bea.espace, ana.compte).value());
  EXPECT_FALSE(depot->AnnonceParID(ctx, ana.annonce).value());
  EXPECT_FALSE(depot->CandidatureParID(ctx, ana.candidature).value());
  // Looks at the store, because an erasure could empty the tables and still leave the files.
  for (const auto& c : ana.cles) { EXPECT_FALSE(magasin->Contient(c)) << c; }
  // The journal only records objects that could not be removed; every removal succeeded here, so
  // it has nothing to hold.
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());

  // What it gave to others stays, detached.
  const auto espace = depot->EspaceParID(ctx, ana.espace).value().value();
  // The space was archived beforehand, and the erasure must accept that state as it finds it.
  EXPECT_EQ(espace.Statut, "archive");
  EXPECT_EQ(espace.AnimateurID, "");
  // Bea's membership stays active in the archived space: the members lose the animator, not their
  // access.
  EXPECT_EQ(depot->AdhesionDe(ctx, ana.espace, bea.compte).value().value().Statut, "actif");
  const auto emises = depot->InvitationsDeLEspace(ctx, ana.espace).value();
  ASSERT_EQ(emises.size(), 1u);
  EXPECT_EQ(emises[0].CommandeVueID, "");  // its order went with the account's link
  // Bea's invitation still names her order, which shows that only the orders of the erased account
  // were detached.
  EXPECT_EQ(depot->InvitationsDeLEspace(ctx, bea.espace).value().at(0).CommandeVueID, bea.commande);
  // The invitation ana used: the seat is still spent, so it cannot serve again, but nothing says
  // who took it.
  const auto utilisee = depot->InvitationsDeLEspace(ctx, bea.espace).value().at(0);
  EXPECT_EQ(utilisee.Etat, "utilisee");
  EXPECT_EQ(utilisee.UtiliseePar, "");
  const auto lieu = depot->LieuParID(ctx, ana.lieu).value().value();
  EXPECT_EQ(lieu.CreateurID, "");
  // Her review was the only one on her own place.
  EXPECT_EQ(depot->CompterAvisLieu(ctx, ana.lieu).value(), 0);
  EXPECT_EQ(depot->CompterAvisLieu(ctx, bea.lieu).value(), 1);  // bea's own review stays
  const auto zones = depot->Zones(ctx).value();
  for (const auto& z : zones) {
    if (z.ID == ana.zone) { EXPECT_EQ(z.CreePar, ""); }
    if (z.ID == bea.zone) { EXPECT_EQ(z.CreePar, bea.compte); }
  }
  // The share this report names has been deleted, yet the report must remain for those who handle
  // it, without its author.
  const auto signalements = depot->Signalements(ctx).value();
  ASSERT_EQ(signalements.size(), 1u);
  EXPECT_EQ(signalements[0].SignaleurID, "");
  std::vector<std::string> publieurs, ecarteurs;
  // Both results are named before being walked: value() on a temporary gives a reference into it,
  // which a range-for did not keep alive before C++23.
  const auto versions = depot->VersionsGlossaire(ctx).value();
  const auto danses = depot->ToutesLesDanses(ctx).value();
  for (const auto& v : versions) { publieurs.push_back(v.PubliePar); }
  for (const auto& e : danses.Ecartees) { ecarteurs.push_back(e.Par); }
  // Sorted because the order of the two is not what is being tested; "bea@..." comes before
  // "compte supprimé".
  std::sort(publieurs.begin(), publieurs.end());
  std::sort(ecarteurs.begin(), ecarteurs.end());
  EXPECT_EQ(publieurs, (std::vector<std::string>{"bea@exemple.fr", "compte supprimé"}));
  EXPECT_EQ(ecarteurs, (std::vector<std::string>{"bea@exemple.fr", "compte supprimé"}));
  // One studio from each account: the erased one's place is still listed.
  EXPECT_EQ(depot->NombreDeLieux(ctx).value(), 2);
  // Its sessions are cancelled (an earlier cancellation keeps its time) and detached; the one it was
  // invited to, and the other's participations, are untouched.
  const auto ouverte = depot->SessionEntrainementParID(ctx, ana.sessionOuverte).value().value();
  EXPECT_EQ(ouverte.Statut, "annulee");
  // Stops here if the time is absent, as the next line reads through the optional.
  ASSERT_TRUE(ouverte.AnnuleeLe);
  EXPECT_GE(*ouverte.AnnuleeLe, avant);
  EXPECT_EQ(ouverte.OrganisateurID, "");
  EXPECT_EQ(ouverte.AnnonceID, "");  // the announcement went with its author
  // The place belongs to bea and still exists, so the reference stays, unlike the one to the
  // announcement.
  EXPECT_EQ(ouverte.LieuID, bea.lieu);
  EXPECT_EQ(ouverte.DureeMin, 90);
  // The organiser had a seat of her own beside bea's; only hers was taken away.
  const auto participations = depot->ParticipationsDeLaSession(ctx, ana.sessionOuverte).value();
  ASSERT_EQ(participations.size(), 1u);
  EXPECT_EQ(participations[0].CompteID, bea.compte);
  EXPECT_EQ(participations[0].Statut, "confirmee");
  const auto annulee = depot->SessionEntrainementParID(ctx, ana.sessionAnnulee).value().value();
  EXPECT_EQ(annulee.Statut, "annulee");
  // Exact equality, down to the microsecond: a cancellation already made is not stamped again.
  EXPECT_EQ(annulee.AnnuleeLe, kAnnuleeLe);
  EXPECT_EQ(annulee.OrganisateurID, "");
  const auto invitee = depot->SessionEntrainementParID(ctx, ana.sessionInvitee).value().value();
  EXPECT_EQ(invitee.Statut, "en_composition");
  EXPECT_FALSE(invitee.AnnuleeLe);
  EXPECT_EQ(invitee.OrganisateurID, bea.compte);
  EXPECT_EQ(invitee.AnnonceID, bea.annonce);
  // The seat left is bea's, as organiser; ana's went with her account.
  EXPECT_EQ(depot->ParticipationsDeLaSession(ctx, ana.sessionInvitee).value().size(), 1u);

  // The other account keeps all its own.
  EXPECT_TRUE(depot->CompteParID(ctx, bea.compte).value());
  // The same reading as before the erasure, over every area at once.
  EXPECT_EQ(CeQueGardeBea(), gardeAvant);
  EXPECT_EQ(depot->EspaceParID(ctx, bea.espace).value().value().Statut, "actif");
  // Has to come last, because asking removes the measure it counts.
  EXPECT_EQ(mesures->OublierCompte(ctx, bea.compte).value(), 1);
}

// A home tells where someone lives: it goes with its author, with what others left on it, while the
// community places the account recorded stay listed, detached.
TEST_P(Rgpd, LEffacementEmporteLesDomicilesDuCompteEtGardeSesLieuxCommuns) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  const auto t0 = std::chrono::system_clock::now();
  // The type "domicile" is what sets this place apart from the studio: it must be deleted and not
  // merely detached, even though others left a review, a presence and a session on it.
  const std::string chezAna = depot->CreerLieu(ctx, {.CreateurID = ana.compte, .Type = "domicile", .Nom = "Chez Alice",
                                                     .Quartier = "Croix-Rousse"})
                                  .value()
                                  .ID;
  // A home of the same kind with another author. It must stay, which shows that the deletion goes
  // by author as well as by type.
  const std::string chezBea =
      depot->CreerLieu(ctx, {.CreateurID = bea.compte, .Type = "domicile", .Nom = "Chez Bea", .Quartier = "Vaise"})
          .value()
          .ID;
  // The other account reviewed the home, will be there, and set a training session there.
  ASSERT_TRUE(depot->AjouterAvisLieu(ctx, chezAna, bea.compte));
  ASSERT_TRUE(depot->CreerPresence(ctx, {.LieuID = chezAna, .CompteID = bea.compte, .Debut = t0 + 3h, .Fin = t0 + 4h}));
  // A session bea organises at ana's home, so deleting the place meets a reference from a record
  // that has to survive it.
  const std::string seance =
      depot->CreerSessionEntrainement(ctx, {.OrganisateurID = bea.compte, .LieuID = chezAna, .Creneau = t0 + 48h,
                                            .DureeMin = 60},
                                      {})
          .value()
          .ID;

  EXPECT_EQ(Connecter(ana.compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 204);

  // Gone altogether, and not kept with an empty creator as a community place would be.
  EXPECT_FALSE(depot->LieuParID(ctx, chezAna).value());
  std::vector<std::string> listes;
  // Reads the public list with no filter, so the two studios and bea's home must all appear in it
  // and ana's home must not.
  const auto referentiel = depot->Referentiel(ctx, std::nullopt).value();
  for (const auto& l : referentiel) { listes.push_back(l.Nom); }
  std::sort(listes.begin(), listes.end());
  EXPECT_EQ(listes, (std::vector<std::string>{"Chez Bea", "Studio Ana", "Studio Bea"}));
  const auto studio = depot->LieuParID(ctx, ana.lieu).value();
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->CreateurID, "");
  EXPECT_EQ(studio->Quartier, "centre");
  EXPECT_EQ(depot->LieuParID(ctx, chezBea).value().value().CreateurID, bea.compte);
  // Bea had two presences, one at her own studio and one at the home. Only the second falls with
  // the place.
  const auto presences = depot->PresencesDuCompte(ctx, bea.compte).value();
  for (const auto& p : presences) { EXPECT_NE(p.LieuID, chezAna); }
  EXPECT_EQ(presences.size(), 1u);
  // This list holds the ids of the places reviewed, hence the direct search for the home's id. Bea
  // had reviewed two.
  const auto avis = depot->AvisLieuDuCompte(ctx, bea.compte).value();
  EXPECT_EQ(std::find(avis.begin(), avis.end(), chezAna), avis.end());
  EXPECT_EQ(avis.size(), 1u);  // its review of the studio stays
  const auto la = depot->SessionEntrainementParID(ctx, seance).value().value();
  // The session loses its place but keeps its organiser and its state: bea can still choose
  // somewhere else to hold it.
  EXPECT_EQ(la.LieuID, "");
  EXPECT_EQ(la.OrganisateurID, bea.compte);
  EXPECT_EQ(la.Statut, "en_composition");
}

// The confirmation is compared exactly, with no trimming and no folding of case, and anything that
// cannot be read as the expected object gets the same answer.
TEST_P(Rgpd, UneConfirmationInexacteRepond400EtNeToucheARien) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  const std::string avant = CeQueGardeBea();
  Navigateur nav = Connecter(bea.compte);
  // From nearly right to unreadable: a trailing space, a capital, the right text under another
  // key, an array, an empty body, broken JSON. The body is printed on failure, as all the cases
  // share one message.
  for (std::string_view corps :
       {R"({"confirmation":"supprimer mon compte "})", R"({"confirmation":"Supprimer mon compte"})",
        R"({"autre":"supprimer mon compte"})", R"(["supprimer mon compte"])", "", "{"}) {
    ReponseHTTP r = nav.Envoyer("DELETE", "/v0/auth/moi", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, kNonConfirmee) << corps;
  }
  // The right confirmation without a session: identity comes first, so the answer is 401.
  EXPECT_EQ(Navigateur(*srv).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 401);
  EXPECT_TRUE(depot->CompteParID(ctx, bea.compte).value());
  EXPECT_EQ(CeQueGardeBea(), avant);
  // Besides the records, the store must not have been asked to remove a single object.
  EXPECT_TRUE(magasin->Retirees().empty());
}

// The account goes even if its files cannot: what remains in the store is written to the journal,
// key by key when the store refuses one, as a prefix when there is no store.
TEST_P(Rgpd, UnRetraitRefuseOuUnMagasinAbsentLaisseLaCleAuJournalEtLEffacementAboutit) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  // Peopled apart from bea, since two independent erasures follow and nothing shared is needed.
  ana = Peupler("ana@exemple.fr", "Ana", nullptr);
  // The store will refuse to remove this one key and accept the others.
  magasin->refusees = {ana.cles[0]};
  EXPECT_EQ(Connecter(ana.compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 204);
  auto notes = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Cle, ana.cles[0]);
  // The reason keeps the store's own words after the colon, so whoever reads the journal knows why
  // the object is still there.
  EXPECT_EQ(notes[0].Motif, "le magasin a refusé le retrait : 503 SlowDown");
  // One refusal does not stop the removal of the keys that follow.
  EXPECT_FALSE(magasin->Contient(ana.cles[1]));

  // Without a store nothing can be listed: the account's prefix stands for what lies there.
  s.stockage.reset();
  EXPECT_EQ(Connecter(bea.compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 204);
  notes = depot->ObjetsOrphelins(ctx).value();
  // The first erasure's note is still there: a later one adds to the journal without clearing it.
  // The new note is expected second.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].Cle, "u/" + bea.compte + "/");
  // Tells a prefix, which stands for everything under it, from a note about one exact key.
  EXPECT_TRUE(notes[1].Prefixe);
  EXPECT_EQ(notes[1].Motif, "magasin non configuré au moment de la suppression du compte");
  EXPECT_FALSE(depot->CompteParID(ctx, bea.compte).value());
}

// An account whose lanes never named a key has nothing in the store: its erasure asks the store
// nothing and notes nothing, with a store or without one. Without a store, one whose lane was
// reserved (its bytes never came) notes its prefix.
TEST_P(Rgpd, UnCompteSansVoieReserveeNeNoteRienAuJournal) {
  // One row per situation; the two booleans say whether a store is set and whether the video's
  // lane was reserved.
  struct Cas {
    const char* quoi;
    std::string email;
    bool avecMagasin, reservee;
  };
  // The e-mails differ because the three accounts live in the same depot, one after the other.
  for (const Cas& c : {Cas{"avec un magasin, jamais réservée", "cleo@exemple.fr", true, false},
                       Cas{"sans magasin, jamais réservée", "dora@exemple.fr", false, false},
                       Cas{"sans magasin, réservée", "eva@exemple.fr", false, true}}) {
    // Made anew for each case so its call count starts at zero. It takes the place of the store
    // from SetUp, so magasin is not used in this test.
    auto note = std::make_unique<soutien::MagasinQuiNote>();
    soutien::MagasinQuiNote* magasinNote = note.get();
    s.stockage = c.avecMagasin ? std::move(note) : nullptr;
    const std::string compte = NouveauCompte(c.email, "Cleo");
    // A video on its own names no key: it only has a record, which is the state in which an
    // erasure has nothing to look for in the store.
    const std::string v =
        depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
    if (c.reservee) {
      // A reservation gives the key and the time but no deposit time: the upload was announced,
      // and bytes may or may not have followed.
      const video::ObjetVideo reserve{.Cle = "u/" + compte + "/" + v + "/travail.mp4",
                                      .TypeContenu = "video/mp4",
                                      .ReserveLe = std::chrono::system_clock::now()};
      ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, compte, v, reserve, std::nullopt)) << c.quoi;
    }
    // The journal carries over from one case to the next, so each compares with its own starting
    // count.
    const std::size_t avant = depot->ObjetsOrphelins(ctx).value().size();
    EXPECT_EQ(Connecter(compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 204) << c.quoi;
    auto notes = depot->ObjetsOrphelins(ctx).value();
    // Not even a listing may be asked of the store.
    if (c.avecMagasin) { EXPECT_EQ(magasinNote->appels, 0) << c.quoi; }
    if (!c.reservee) {
      EXPECT_EQ(notes.size(), avant) << c.quoi;
      continue;
    }
    ASSERT_EQ(notes.size(), avant + 1) << c.quoi;
    // Sought anywhere in the journal, and it must be a prefix: without a store there is no way to
    // know which objects exist under it.
    EXPECT_TRUE(std::ranges::any_of(notes, [&](const auto& n) { return n.Cle == "u/" + compte + "/" && n.Prefixe; }))
        << c.quoi;
  }
}

// The transaction fails at its last statement: nothing of it stays, and no object was removed.
TEST_P(Rgpd, UnEffacementEchoueLaisseLeCompteEtSesVideosEntiers) {
  // The failure is provoked by a trigger, which only PostgreSQL has.
  if (!SurPg()) { GTEST_SKIP() << "in memory the erasure runs under one lock and cannot fail halfway"; }
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  // Raises an error on any row it is fired for; the trigger created next attaches it to the
  // deletion of the account.
  Sql("CREATE FUNCTION refuser() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refus'; END $$");
  // Fires before the account's own row is deleted, when the rest of its records have already been
  // handled in the same transaction. All of that has to be rolled back.
  Sql("CREATE TRIGGER refus BEFORE DELETE ON compte FOR EACH ROW EXECUTE FUNCTION refuser()");
  ReponseHTTP r = Connecter(ana.compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme);
  EXPECT_EQ(r.Statut, 500);
  EXPECT_EQ(r.Corps, "{\"error\":\"suppression impossible\"}\n");
  // No session cookie in the answer, not even an emptied one: the account still exists, so its
  // owner stays signed in.
  EXPECT_FALSE(soutien::CookieSession(r));
  EXPECT_TRUE(depot->CompteParID(ctx, ana.compte).value());
  EXPECT_EQ(depot->VideosDuCompte(ctx, ana.compte).value().size(), 1u);
  // A database can roll back, an object store cannot. Had the files been removed before the
  // transaction succeeded, the account would be back with videos that no longer open.
  for (const auto& c : ana.cles) { EXPECT_TRUE(magasin->Contient(c)) << c; }
  EXPECT_TRUE(magasin->Retirees().empty());
  // Detaching and archiving are undone like the deletions: the space is active and, below, the
  // report still names ana.
  EXPECT_EQ(depot->EspaceParID(ctx, ana.espace).value().value().Statut, "actif");
  EXPECT_EQ(depot->Signalements(ctx).value().at(0).SignaleurID, ana.compte);
}

// The plain text of a JSON string, which serialize would have wrapped in quotes; any other value
// as its JSON text. This lets one comparison serve both.
std::string T(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : json::serialize(v); }

// Throws if the key is absent or is not an object, which fails the test at that point.
const json::object& Section(const json::object& doc, std::string_view cle) { return doc.at(cle).as_object(); }

// The smallest export: an account that owns nothing still gets every section, so a reader of the
// file never has to tell an absent list from an empty one.
TEST_P(Rgpd, UnCompteNeufExporteDesListesVidesEtSonFiligrane) {
  const std::string id = NouveauCompte("neuf@exemple.fr", "Noé");
  ReponseHTTP r = Connecter(id).Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200);
  EXPECT_EQ(r.EnTete("Content-Disposition"), "attachment; filename=\"velkor-export.json\"");
  EXPECT_EQ(r.EnTete("Content-Type"), "application/json; charset=utf-8");
  const json::object doc = json::parse(r.Corps).as_object();
  // The same 30 top-level keys that DocumentDHier sets; a section added to the export changes
  // both.
  EXPECT_EQ(doc.size(), 30u);
  EXPECT_EQ(doc.at("export_version"), "2");
  // Built from the first eight characters of the raw id, while the account's own "id" field shows
  // the encoded form.
  EXPECT_EQ(T(doc.at("filigrane_copies")), "Velkor · " + id.substr(0, 8));
  // An account without a profile has the key with null, not an empty object.
  EXPECT_TRUE(doc.at("profil").is_null());
  EXPECT_EQ(doc.at("usage_du_stockage"), (json::object{{"fichiers", 0}, {"volume_octets", 0}}));
  EXPECT_EQ(doc.at("non_inclus").as_array().size(), 3u);
  EXPECT_EQ(T(Section(doc, "compte").at("id")), EncoderID(Domaine::Compte, id));
  // Walks whatever lists the document holds, so a section added later is checked too. The one
  // exception lists fixed texts about what the file leaves out.
  for (const auto& [cle, v] : doc) {
    if (v.is_array() && cle != "non_inclus") { EXPECT_TRUE(v.as_array().empty()) << cle; }
  }
  EXPECT_EQ(Navigateur(*srv).Envoyer("GET", "/v0/auth/moi/export").Statut, 401);
}

// Ana shares something with bea in each common area, so the export is tested both ways: all of
// hers must be there, and of bea only an initial and the references ana's own records need.
TEST_P(Rgpd, LExportDitTouteLaVieDuCompteEtRienDeLAutre) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  ReponseHTTP r = Connecter(ana.compte).Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200);
  const json::object doc = json::parse(r.Corps).as_object();
  // Counts a list's entries; at throws on an absent key, so a section that disappeared cannot pass
  // for an empty one.
  const auto n = [&](std::string_view cle) { return doc.at(cle).as_array().size(); };
  for (std::string_view cle : {"videos", "analyses", "contacts", "partages_emis", "partages_recus", "lieux_deposes",
                               "presences", "cartes", "entrainements", "playlists", "seances_composees", "profs",
                               "lieux_nommes", "evenements", "etiquettes", "reglages_de_lecture",
                               "liaisons_helloasso", "annonces", "candidatures"}) {
    EXPECT_EQ(n(cle), 1u) << cle;
  }
  // The open one, the cancelled one and the one she is invited to.
  EXPECT_EQ(n("sessions_entrainement"), 3u);
  // Her own space and bea's, which she joined.
  EXPECT_EQ(n("espaces"), 2u);
  // Her own place and bea's, both reviewed by her.
  EXPECT_EQ(n("lieux_confirmes"), 2u);
  // On the wire every object of the file, down to the sections' items, has its keys in byte order.
  const std::function<void(const json::value&, std::string)> enOrdre = [&](const json::value& v, std::string ou) {
    // Boost.JSON keeps an object's keys in the order it parsed them, so walking the parsed value
    // shows the order on the wire. The path in ou grows with the depth and names the place of a
    // failure, such as ".videos[].id".
    if (const auto* o = v.if_object()) {
      // Empty at first, so any first key passes. The comparison is strict, which would also reject
      // a key written twice.
      std::string_view avant;
      for (const auto& kv : *o) {
        EXPECT_LT(avant, kv.key()) << ou;
        avant = kv.key();
        enOrdre(kv.value(), ou + "." + std::string(kv.key()));
      }
    } else if (const auto* a = v.if_array()) {
      for (const auto& e : *a) { enOrdre(e, ou + "[]"); }
    }
  };
  enOrdre(json::parse(r.Corps), "");
  // Nothing of the other account but its initial.
  EXPECT_EQ(r.Corps.find(bea.compte), std::string::npos);
  // First and last occurrence are the same, so bea's video is named at most once: by the share ana
  // received, and nowhere else.
  EXPECT_EQ(r.Corps.find(EncoderID(Domaine::Video, bea.video)), r.Corps.rfind(EncoderID(Domaine::Video, bea.video)));
  const auto& video = doc.at("videos").as_array()[0].as_object();
  EXPECT_EQ(T(video.at("id")), EncoderID(Domaine::Video, ana.video));
  EXPECT_EQ(video.at("marqueurs").as_array().size(), 1u);
  EXPECT_TRUE(video.at("qualification").is_object());
  const auto& analyse = doc.at("analyses").as_array()[0].as_object();
  EXPECT_EQ(analyse.at("id"), "job_Ana");
  EXPECT_EQ(T(analyse.at("video_id")), EncoderID(Domaine::Video, ana.video));
  const auto& contact = doc.at("contacts").as_array()[0].as_object();
  EXPECT_EQ(contact.at("role"), "proposant");
  EXPECT_EQ(contact.at("avec_initiale"), "Bea");
  const auto& emis = doc.at("partages_emis").as_array()[0].as_object();
  // Stored as the text "voir,copier".
  EXPECT_EQ(emis.at("actions"), (json::array{"voir", "copier"}));
  EXPECT_EQ(emis.at("beneficiaire_initiale"), "Bea");
  EXPECT_EQ(doc.at("partages_recus").as_array()[0].as_object().at("de_initiale"), "Bea");
  // The order of the two spaces is not assumed: each is recognised by its id. Only the animated
  // one carries invitations, as these hold other people's names and addresses.
  for (const auto& e : doc.at("espaces").as_array()) {
    const auto& o = e.as_object();
    const bool anime = T(o.at("id")) == EncoderID(Domaine::Espace, ana.espace);
    EXPECT_EQ(o.contains("invitations"), anime);
    EXPECT_EQ(o.at("mon_role"), anime ? "animateur" : "membre");
    if (anime) {
      const auto& inv = o.at("invitations").as_array().at(0).as_object();
      // Bea joined without using it, so the invitation is still waiting.
      EXPECT_EQ(inv.at("etat"), "emise");
      EXPECT_EQ(inv.at("email"), "lea@exemple.fr");
    }
  }
  EXPECT_EQ(T(doc.at("presences").as_array()[0].as_object().at("lieu_id")), EncoderID(Domaine::Lieu, ana.lieu));
  EXPECT_EQ(doc.at("entrainements").as_array()[0].as_object().at("seances").as_array().size(), 1u);
  EXPECT_EQ(doc.at("playlists").as_array()[0].as_object().at("pistes").as_array().size(), 1u);
  EXPECT_EQ(doc.at("seances_composees").as_array()[0].as_object().at("passages").as_array().size(), 1u);
  const auto& liaison = doc.at("liaisons_helloasso").as_array()[0].as_object();
  EXPECT_EQ(liaison.size(), 4u);  // no token, no expiry
  EXPECT_EQ(T(liaison.at("projections").as_array().at(0).as_object().at("espace_id")),
            EncoderID(Domaine::Espace, ana.espace));
  const auto& annonce = doc.at("annonces").as_array()[0].as_object();
  EXPECT_EQ(T(annonce.at("id")), EncoderID(Domaine::Annonce, ana.annonce));
  EXPECT_EQ(T(annonce.at("video_id")), EncoderID(Domaine::Video, ana.video));
  EXPECT_EQ(annonce.at("statut"), "active");
  EXPECT_EQ(annonce.at("declaration_contexte"), "cours");
  EXPECT_EQ(annonce.at("tiers_informes"), true);
  EXPECT_EQ(annonce.at("creneaux").as_array().size(), 1u);
  const auto& candidature = doc.at("candidatures").as_array()[0].as_object();
  EXPECT_EQ(T(candidature.at("id")), EncoderID(Domaine::Candidature, ana.candidature));
  EXPECT_EQ(candidature.at("message"), "moi");
  EXPECT_EQ(r.Corps.find("et moi"), std::string::npos);  // bea's application to ana's announcement
  // Keyed by encoded id, so the checks do not depend on the order of the three sessions.
  std::map<std::string, json::object> sessions;
  for (const auto& v : doc.at("sessions_entrainement").as_array()) {
    sessions[T(v.as_object().at("id"))] = v.as_object();
  }
  const auto session = [&](const std::string& id) { return sessions[EncoderID(Domaine::SessionEntrainement, id)]; };
  // The expected times come from the stored records and not from the test's clock, since storage
  // may keep fewer digits.
  const auto ouverte = depot->SessionEntrainementParID(ctx, ana.sessionOuverte).value().value();
  const auto organisatrice = depot->ParticipationDe(ctx, ana.sessionOuverte, ana.compte).value().value();
  // Compares the whole object, so a field added or lost is noticed. Equality between Boost.JSON
  // objects ignores key order, which lets this list follow the fields' meaning. Ana reads
  // "confirmee" although nobody confirmed for her: the organiser is counted in from the start.
  EXPECT_EQ(session(ana.sessionOuverte),
            (json::object{{"id", EncoderID(Domaine::SessionEntrainement, ana.sessionOuverte)},
                          {"annonce_id", EncoderID(Domaine::Annonce, ana.annonce)},
                          {"lieu_id", EncoderID(Domaine::Lieu, bea.lieu)},
                          {"creneau", TempsRFC3339(ouverte.Creneau)},
                          {"duree_min", 90},
                          {"statut", "en_composition"},
                          {"rejouee_de", nullptr},
                          {"cree_le", TempsRFC3339(ouverte.CreeLe)},
                          {"ma_participation", "confirmee"},
                          {"confirmee_le", TempsRFC3339(organisatrice.ConfirmeeLe.value())}}));
  // Created without announcement, place or duration: each absent value is written as null, not as
  // an empty text or a zero.
  const auto annulee = session(ana.sessionAnnulee);
  EXPECT_EQ(annulee.at("statut"), "annulee");
  EXPECT_TRUE(annulee.at("annonce_id").is_null());
  EXPECT_TRUE(annulee.at("lieu_id").is_null());
  EXPECT_TRUE(annulee.at("duree_min").is_null());
  // Invited and not yet answered, hence no confirmation time. The announcement is bea's, and its
  // id is shown because the session ana takes part in comes from it.
  const auto invitee = session(ana.sessionInvitee);
  EXPECT_EQ(invitee.at("ma_participation"), "pressentie");
  EXPECT_TRUE(invitee.at("confirmee_le").is_null());
  EXPECT_EQ(T(invitee.at("annonce_id")), EncoderID(Domaine::Annonce, bea.annonce));
  // These are raw place ids, not encoded ones, unlike the "lieu_id" of the presences and sessions.
  const auto& confirmes = doc.at("lieux_confirmes").as_array();
  EXPECT_TRUE(std::find(confirmes.begin(), confirmes.end(), json::value(ana.lieu)) != confirmes.end());
}

// The document as it was built before it went out as it is read: every list read whole, one tree
// of the whole file, every object sorted, encoded at once. Each record through the view the export
// shows it with.
template <class T, class Vue>
json::array enListe(const std::vector<T>& lus, Vue vue) {
  // Keeps the order in which the depot gave the records, which the comparison of the two files
  // depends on.
  json::array l;
  for (const T& x : lus) { l.push_back(vue(x)); }
  return l;
}

// A second, simpler way to the same bytes, used as the reference for the export. It calls the same
// depot reads and the same views but holds everything at once, so a difference points at how the
// export pages, orders or joins its pieces. A failed read throws through value().
std::string DocumentDHier(Depot& d, const Contexte& ctx, const Compte& c,
                          std::chrono::system_clock::time_point genereLe) {
  const std::string& id = c.ID;
  // The views that depend on the time get this clock, a little later than the answer's. The
  // announced slots lie a day or more ahead, so none passes in between.
  const auto maintenant = std::chrono::system_clock::now();
  comptesPseudonymes pseudos(d);
  json::object doc;
  doc["genere_le"] = TempsRFC3339(genereLe);
  doc["export_version"] = "2";
  doc["compte"] = compteVue(c);
  doc["filigrane_copies"] = marque::Filigrane(EncoderID(Domaine::Compte, id));
  // Copied into a vector only because enListe takes one.
  doc["non_inclus"] = enListe(std::vector<std::string_view>(identite::TexteNonInclus.begin(),
                                                            identite::TexteNonInclus.end()),
                              [](std::string_view t) { return json::string(t); });
  doc["identites"] = enListe(d.IdentitesDuCompte(ctx, id).value(), identite::VueIdentite);
  // An absent profile must become an explicit null, as the export writes the key in both cases.
  const auto profil = d.ProfilDuCompte(ctx, id).value();
  doc["profil"] = profil ? json::value(identite::VueProfil(*profil)) : json::value(nullptr);
  // Filled in a single pass over the videos, so the analyses come grouped by video, in the order
  // of the videos.
  json::array videos, analyses;
  const std::vector<solo::Video> lues = d.VideosDuCompte(ctx, id).value();
  for (const auto& v : lues) {
    videos.push_back(solo::VueVideoExportee(v, d.MarqueursDeVideo(ctx, v.ID).value(),
                                            d.QualificationDeVideo(ctx, v.ID).value(),
                                            d.ProfsDeVideo(ctx, v.ID).value()));
    const auto analysesLues = d.AnalysesDeVideo(ctx, v.ID).value();
    for (const auto& a : analysesLues) { analyses.push_back(solo::VueAnalyseExportee(a, v.ID)); }
  }
  doc["videos"] = std::move(videos);
  doc["analyses"] = std::move(analyses);
  // A contact has two ends. The view needs the other one: the recipient if this account proposed,
  // otherwise the proposer.
  doc["contacts"] = enListe(d.LiensDuCompte(ctx, id).value(), [&](const social::LienContact& l) {
    return social::VueContact(l, id,
                              pseudos.InitialePublique(ctx, l.ProposantID == id ? l.DestinataireID : l.ProposantID));
  });
  // Both share lists use the same view; what changes is the key and whose initial it holds, the
  // beneficiary's here and the owner's in the next one.
  doc["partages_emis"] = enListe(d.PartagesEmisParLeCompte(ctx, id).value(), [&](const social::Partage& p) {
    return social::VuePartageExporte(p, "beneficiaire_initiale", pseudos.InitialePublique(ctx, p.BeneficiaireID));
  });
  doc["partages_recus"] = enListe(d.PartagesRecus(ctx, id).value(), [&](const social::Partage& p) {
    return social::VuePartageExporte(p, "de_initiale", pseudos.InitialePublique(ctx, p.ProprietaireID));
  });
  // Each space comes with the account's own membership; invitations are read only for those it
  // animates, so a mere member's export never contains them.
  doc["espaces"] = enListe(d.EspacesDuCompte(ctx, id).value(), [&](const canal::Espace& e) {
    json::object vue = canal::VueEspaceDuCompte(e.AnimateurID == id, e, d.AdhesionDe(ctx, e.ID, id).value());
    if (e.AnimateurID == id) {
      vue["invitations"] = enListe(d.InvitationsDeLEspace(ctx, e.ID).value(), [&](const auto& i) {
        return canal::VueInvitationExportee(i, maintenant);
      });
    }
    return vue;
  });
  doc["liaisons_helloasso"] = enListe(d.LiaisonsHelloAssoDuCompte(ctx, id).value(), [&](const auto& li) {
    return canal::VueLiaisonExportee(li, d.ProjectionsDeLaLiaison(ctx, li.ID).value());
  });
  doc["lieux_deposes"] = enListe(d.LieuxDuCompte(ctx, id).value(), coeur::VueLieu);
  // Left as raw ids, as the export does.
  doc["lieux_confirmes"] =
      enListe(d.AvisLieuDuCompte(ctx, id).value(), [](const std::string& l) { return json::string(l); });
  doc["presences"] = enListe(d.PresencesDuCompte(ctx, id).value(), coeur::VuePresenceExportee);
  doc["cartes"] = enListe(d.CartesDuCompte(ctx, id).value(), solo::CarteVue);
  // Trainings, playlists and composed sessions all nest their children inside the parent's object,
  // read one parent at a time.
  doc["entrainements"] = enListe(d.EntrainementsDuCompte(ctx, id).value(), [&](const solo::Entrainement& e) {
    json::object vue = solo::EntrainementVue(e);
    vue["seances"] = enListe(d.SeancesDeLEntrainement(ctx, e.ID).value(), [&](const auto& se) {
      return solo::VueSeanceDEntrainementExportee(se, d.LotDeSeance(ctx, se.ID).value());
    });
    return vue;
  });
  doc["playlists"] = enListe(d.PlaylistsDuCompte(ctx, id).value(), [&](const solo::Playlist& p) {
    json::object vue = solo::VuePlaylist(p);
    vue["pistes"] = solo::PistesVues(d.PistesDePlaylist(ctx, p.ID).value());
    return vue;
  });
  doc["seances_composees"] = enListe(d.SeancesComposeesDuCompte(ctx, id).value(), [&](const solo::SeanceComposee& sc) {
    json::object vue = solo::VueSeance(sc);
    vue["passages"] = solo::PassagesVues(d.PassagesDeSeanceComposee(ctx, sc.ID).value());
    return vue;
  });
  doc["annonces"] = enListe(d.AnnoncesDuCompte(ctx, id).value(), [&](const coeur::Annonce& a) {
    return coeur::VueAnnonceExportee(a, d.CreneauxDeLAnnonce(ctx, a.ID).value(), maintenant);
  });
  doc["candidatures"] = enListe(d.CandidaturesEmises(ctx, id).value(), [&](const coeur::Candidature& ca) {
    return coeur::CandidatureVueCandidat(maintenant, ca);
  });
  doc["sessions_entrainement"] = enListe(d.SessionsEntrainementDuCompte(ctx, id).value(), [&](const auto& se) {
    return coeur::VueSessionExportee(se, d.ParticipationDe(ctx, se.ID, id).value());
  });
  // The links of every teacher come in one read, keyed by teacher. One without links is absent
  // from the map and must get an empty list.
  const auto liens = d.LiensDesProfsDuCompte(ctx, id).value();
  doc["profs"] = enListe(d.ProfsDuCompte(ctx, id).value(), [&](const solo::Prof& p) {
    auto l = liens.find(p.ID);
    return solo::ProfVueAvecLiens(p, l == liens.end() ? std::vector<solo::LienProf>{} : l->second);
  });
  doc["lieux_nommes"] = enListe(d.LieuxPersoDuCompte(ctx, id).value(), solo::LieuPersoVue);
  doc["evenements"] = enListe(d.EvenementsDuCompte(ctx, id).value(), solo::EvenementVue);
  doc["etiquettes"] = enListe(d.EtiquettesDuCompte(ctx, id).value(), [](const auto& e) {
    return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}};
  });
  doc["reglages_de_lecture"] = enListe(d.ReglagesExplicationsDuCompte(ctx, id).value(), solo::ReglageVue);
  const auto usage = d.UsageStockage(ctx, id).value();
  doc["usage_du_stockage"] = json::object{{"fichiers", usage.Fichiers}, {"volume_octets", usage.VolumeOctets}};
  // The keys were set in reading order and the file has them in byte order at every depth, so the
  // whole tree is sorted before it is encoded.
  json::value v(std::move(doc));
  TrierPartout(v);
  // The route's body ends with a line feed too; without it the comparison would fail on the last
  // byte.
  return EncoderJSON(v) + "\n";
}

// The former whole tree of the account, read in one state and stamped with the time an answer `lu`
// carries.
std::string DocumentDHierAuTempsDe(Depot& d, const Contexte& ctx, const std::string& compteID,
                                   const json::object& lu) {
  // Throws if the account is gone, so this must be called while it still exists.
  const Compte compte = d.CompteParID(ctx, compteID).value().value();
  // A marker date, different from the times the tests work with, so it can be found again in the
  // text and swapped.
  const auto genereLe = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5s;
  std::string attendu;
  // One snapshot for all the reads, so the reference describes a single state even though it makes
  // dozens of them.
  EXPECT_TRUE(d.LireEnInstantane(ctx, [&](const Contexte& c) -> std::expected<void, Erreur> {
    attendu = DocumentDHier(d, c, compte, genereLe);
    return {};
  }));
  // Searched with its quotes, so only a whole JSON string can match.
  const std::string temps = "\"" + TempsRFC3339(genereLe) + "\"";
  const std::size_t ou = attendu.find(temps);
  EXPECT_NE(ou, std::string::npos);
  // The two files are built at different moments, so their stamps differ by nature. Taking the
  // answer's own value leaves every other byte to be compared.
  if (ou != std::string::npos) { attendu.replace(ou, temps.size(), json::serialize(lu.at("genere_le"))); }
  return attendu;
}

// Compares the streamed file with the reference byte for byte. Two or more records are put in
// nearly every list, because a list of one would never show a misplaced comma.
TEST_P(Rgpd, LExportEcritLigneALigneLeFichierQueDonnaitLArbreEntier) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  // A second record of ana's in every section: a third account meets her in the shared ones.
  const auto t0 = std::chrono::system_clock::now();
  const std::string cleo = NouveauCompte("cleo@exemple.fr", "Cléo");
  // Cléo needs a video of her own for the share she gives ana and for her announcement.
  const std::string videoCleo =
      depot->CreerVideo(ctx, {.CompteID = cleo, .Titre = "c", .Source = "fichier"}).value().ID;
  // This time ana is the one asked, so the contact's other role is written as well.
  ASSERT_TRUE(depot->ProposerContact(ctx, cleo, ana.compte));
  ASSERT_TRUE(depot->CreerPartage(ctx, {.ProprietaireID = ana.compte, .BeneficiaireID = cleo, .VideoID = ana.video,
                                        .Actions = "voir", .Statut = "actif"}));
  ASSERT_TRUE(depot->CreerPartage(ctx, {.ProprietaireID = cleo, .BeneficiaireID = ana.compte, .VideoID = videoCleo,
                                        .Actions = "voir,copier", .Statut = "actif"}));
  const std::string espaceCleo = depot->CreerEspace(ctx, {.AnimateurID = cleo, .Type = "cours", .Nom = "Bachata",
                                                          .CodeInvitation = "CODECLEO"})
                                     .value()
                                     .ID;
  ASSERT_TRUE(depot->RejoindreEspace(ctx, espaceCleo, ana.compte, "membre"));
  const std::string annonceCleo =
      depot->CreerAnnonce(ctx,
                          {.OrganisateurID = cleo, .VideoID = videoCleo, .DeclarationContexte = "cours",
                           .Danse = "salsa", .Ambiance = "on_decouvre_ensemble", .PlacesIndifferent = 1,
                           .ZoneID = ana.zone, .ZoneQuartier = "centre"},
                          {{.Debut = t0 + 24h, .DureeMin = 60}}, t0)
          .value()
          .ID;
  // The external identifier differs, so the account gets two separate identities from one
  // provider.
  for (const std::string_view externe : {"g-1", "g-2"}) {
    ASSERT_TRUE(depot->LierIdentite(ctx, {.CompteID = ana.compte, .Fournisseur = "google",
                                          .IdentifiantExterne = std::string(externe), .EmailTransmis = "a@g.fr"}));
  }
  // Quotes and accented letters check that both ways of writing escape a text alike; the video
  // title below does the same with a line feed.
  ASSERT_TRUE(depot->RemplacerProfil(ctx, {.CompteID = ana.compte, .Presentation = "salut \"à\" tous"}));
  const std::string video =
      depot->CreerVideo(ctx, {.CompteID = ana.compte, .Titre = "atelier\n2", .Source = "fichier"}).value().ID;
  // The second marker gives no A or B, so the default values are compared as well.
  ASSERT_TRUE(depot->RemplacerMarqueurs(ctx, video, {{.T = 1, .A = 1, .B = 2, .Label = "b"}, {.T = 7, .Label = "a"}}));
  // Two analyses under the same video, so the list of analyses has a comma inside one video and
  // not only between two.
  for (const std::string_view job : {"job_Ana2", "job_Ana3"}) {
    ASSERT_TRUE(depot->CreerAnalyse(ctx, {.ID = std::string(job), .CompteID = ana.compte, .VideoID = video,
                                          .Lanes = {"transcript", "pose"}}));
  }
  const std::string prof = depot->CreerProf(ctx, {.CompteID = ana.compte, .Nom = "Ada"}).value().ID;
  const std::string lieuPerso = depot->CreerLieuPerso(ctx, {.CompteID = ana.compte, .Alias = "parc"}).value().ID;
  ASSERT_TRUE(depot->CreerEvenement(ctx, {.CompteID = ana.compte, .Nom = "festival"}));
  // "tour" is already on the first video and "saut" is new: two labels in the list, one of them
  // used twice.
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = video, .CompteID = ana.compte, .Niveau = "debutant",
                                                  .LieuPersoID = lieuPerso, .Etiquettes = {"tour", "saut"}}));
  ASSERT_TRUE(depot->CreerCarte(ctx, {.CompteID = ana.compte, .VideoRef = "ref2", .T = 9, .Difficulte = 1}));
  const std::string entrainement = depot->CreerEntrainement(ctx, {.CompteID = ana.compte, .Nom = "sauts",
                                                                  .TailleLot = 3, .Strategie = "mix",
                                                                  .RatioRevision = 50})
                                       .value()
                                       .ID;
  // Two sessions under one training, for the comma inside a nested list.
  for (const int numero : {1, 2}) {
    ASSERT_TRUE(depot->CreerSeance(ctx, {.EntrainementID = entrainement, .Numero = numero}));
  }
  const std::string playlist =
      depot->CreerPlaylist(ctx, {.CompteID = ana.compte, .Nom = "vite", .Ambiance = "rythme_lent"}).value().ID;
  ASSERT_TRUE(depot->RemplacerPistes(ctx, playlist, {{.Titre = "b", .Ordre = 0}, {.Titre = "c", .Ordre = 1}}));
  const std::string composee = depot->CreerSeanceComposee(ctx, {.CompteID = ana.compte, .Nom = "revoir 2"}).value().ID;
  ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, composee,
                                               {{.VideoRef = "r", .VideoTitre = "c", .Ordre = 0},
                                                {.VideoRef = "s", .VideoTitre = "d", .Ordre = 1}}));
  const std::string liaison =
      depot->CreerLiaisonHelloAsso(ctx, {.CompteID = ana.compte, .OrganizationSlug = "asso-2"}).value().ID;
  // Given with "stage" before "cours", out of alphabetical order, so both files must agree on an
  // order and not simply receive a sorted list.
  ASSERT_TRUE(depot->RemplacerProjections(ctx, liaison,
                                          {{.FormSlug = "stage", .Tarif = "Réduit", .EspaceID = ana.espace},
                                           {.FormSlug = "cours", .Tarif = "Plein", .EspaceID = ana.espace}}));
  const std::string lieu = depot->CreerLieu(ctx, {.CreateurID = ana.compte, .Type = "studio", .Nom = "Studio 2",
                                                  .Quartier = "nord"})
                               .value()
                               .ID;
  ASSERT_TRUE(depot->CreerPresence(ctx, {.LieuID = lieu, .CompteID = ana.compte, .Debut = t0 + 3h, .Fin = t0 + 4h}));
  ASSERT_TRUE(depot->CreerCandidature(ctx, {.AnnonceID = annonceCleo, .CandidatID = ana.compte, .Message = "moi aussi"},
                                      t0));
  // Two slots, so the announcement's nested list is compared with more than one entry.
  ASSERT_TRUE(depot->CreerAnnonce(ctx,
                                  {.OrganisateurID = ana.compte, .VideoID = video, .DeclarationContexte = "cours",
                                   .Danse = "salsa", .Ambiance = "on_decouvre_ensemble", .PlacesIndifferent = 2,
                                   .ZoneID = ana.zone, .ZoneQuartier = "centre"},
                                  {{.Debut = t0 + 48h, .DureeMin = 30}, {.Debut = t0 + 72h, .DureeMin = 45}}, t0));

  ReponseHTTP r = Connecter(ana.compte).Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.EnTete("Content-Disposition"), "attachment; filename=\"velkor-export.json\"");
  const json::object lu = json::parse(r.Corps).as_object();
  // Every list holds more than one record, so the commas between them are compared too (the one
  // global reading setting is the one left alone).
  for (const auto& [cle, v] : lu) {
    // Guards the test itself: if a new section were left with fewer than two records, this would
    // ask for more here.
    if (v.is_array() && cle != "reglages_de_lecture") { EXPECT_GE(v.as_array().size(), 2u) << cle; }
  }
  // The former whole tree, read in the same state and stamped with the answer's own time.
  EXPECT_EQ(r.Corps, DocumentDHierAuTempsDe(*depot, ctx, ana.compte, lu));
}

// Four records of 100 KB of text in each long list: two pages of each (the page's text bound, 256
// KiB, is passed by its third record), each page read apart, and still the file the whole tree gave.
constexpr std::size_t kLongTexte = 100'000;

// The ids in creation order, which is the order the paged lists are expected to keep.
struct ListesLongues {
  std::vector<std::string> cartes, videos;
  std::string composee;
};

// Makes n videos, n cards and one composed session of n passages, each with 100 000 bytes of text.
// A page closes once it passes 262 144 bytes, so three records (300 000) make one: with n = 4 the
// pages are 3 and 1, with n = 6 they are 3 and 3.
ListesLongues PeuplerDeListesLongues(Depot& d, const Contexte& ctx, const std::string& compte, int n) {
  ListesLongues l;
  std::vector<solo::PassageCompose> passages;
  for (int i = 0; i < n; ++i) {
    // A different letter for each record, so a repeated or swapped one would change the file. The
    // letters run from 'a', which leaves room for 26 records.
    const std::string texte(kLongTexte, static_cast<char>('a' + i));
    l.videos.push_back(d.CreerVideo(ctx, {.CompteID = compte, .Titre = texte, .Source = "fichier"}).value().ID);
    EXPECT_TRUE(d.RemplacerMarqueurs(ctx, l.videos.back(), {{.T = 1, .Label = "m" + std::to_string(i)}}));
    l.cartes.push_back(d.CreerCarte(ctx, {.CompteID = compte, .VideoRef = "r", .Label = texte}).value().ID);
    // Ordre follows the index, so the passages have a defined order across the page boundary.
    passages.push_back({.VideoRef = "r", .VideoTitre = "t", .Intention = texte, .Ordre = i});
  }
  l.composee = d.CreerSeanceComposee(ctx, {.CompteID = compte, .Nom = "longue"}).value().ID;
  EXPECT_TRUE(d.RemplacerPassagesComposes(ctx, l.composee, passages));
  return l;
}

TEST_P(Rgpd, UnExportDePlusieursPagesEstLeFichierQueDonnaitLArbreEntier) {
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  PeuplerDeListesLongues(*depot, ctx, id, 4);
  // A second composed session without passages: an empty nested list right beside one that spans
  // two pages.
  ASSERT_TRUE(depot->CreerSeanceComposee(ctx, {.CompteID = id, .Nom = "vide"}));
  ReponseHTTP r = Connecter(id).Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200);
  const json::object lu = json::parse(r.Corps).as_object();
  // No analysis was created, so that list, the only one of the three starting with 'a', must be
  // empty.
  for (const char* cle : {"videos", "analyses", "cartes"}) { EXPECT_EQ(lu.at(cle).as_array().size(), cle[0] == 'a' ? 0u : 4u); }
  EXPECT_EQ(r.Corps, DocumentDHierAuTempsDe(*depot, ctx, id, lu));
}

// The ids of a list of the document, in its order.
std::vector<std::string> IDsDe(const json::value& liste, Domaine domaine) {
  // Decodes each id back to the raw one, so the result can be compared with what the depot
  // returned at creation. An id that does not decode becomes "?" and shows up in the comparison.
  std::vector<std::string> ids;
  for (const json::value& e : liste.as_array()) {
    ids.push_back(DecoderID(domaine, json::value_to<std::string>(e.as_object().at("id"))).value_or("?"));
  }
  return ids;
}

// The export pulled a piece at a time, with writes between two pieces: a long list keeps the set
// and order of its start, each record as it stands when its page is read; between two pieces no
// connection to PostgreSQL sits inside a transaction.
TEST_P(Rgpd, UnExportTireGardeLesListesDeLeurDebutSansRienTenirEntreDeuxMorceaux) {
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  // Six records give two pages of three, so that three videos are still unread when the writes
  // take place.
  const ListesLongues l = PeuplerDeListesLongues(*depot, ctx, id, 6);
  const Compte compte = depot->CompteParID(ctx, id).value().value();
  // The source is driven by hand, without HTTP, so the test can act between two pieces. It takes
  // over the export mark given here.
  auto source = sourceDExport(*depot, ctx, compte, std::chrono::system_clock::now(),
                              depot->PrendreLExport(ctx, id).value());
  std::string texte, morceau;
  // Makes the writes happen once only, right after the list of videos has begun.
  bool ecrit = false;
  for (bool suite = true; suite;) {
    // Emptied before each call, so texte receives every piece exactly once.
    morceau.clear();
    auto s = source->Suivant(morceau, 1);
    ASSERT_TRUE(s) << s.error().Message();
    // The source says whether there is more to ask for; the loop ends on its first no.
    suite = *s;
    texte += morceau;
    if (!ecrit && texte.find("\"videos\":[") != std::string::npos) {
      // The first page of videos is out (three of them); the second is not read yet.
      ecrit = true;
      EXPECT_GT(source->Tenus(), 6 * l.videos[0].size());
      // The fifth video, on the unread page: it was in the list at the start, but its record is
      // gone when the page is read, so it must be skipped.
      ASSERT_TRUE(depot->SupprimerVideo(ctx, l.videos[4]));
      // The fourth video, also unread: it must come out with its new title.
      solo::Video v = depot->VideoParID(ctx, l.videos[3]).value().value();
      v.Titre = "revue";
      ASSERT_TRUE(depot->MajVideo(ctx, v));
      // Created after the list was fixed, so it must not appear.
      ASSERT_TRUE(depot->CreerVideo(ctx, {.CompteID = id, .Titre = "neuve", .Source = "fichier"}));
      ASSERT_TRUE(depot->SupprimerVideo(ctx, l.videos[0]));  // already out: it stays in the document
    }
    if (SurPg()) {
      // The pattern also matches the aborted state of such a transaction. Asked after every piece,
      // it shows that a slow reader would not keep a transaction open.
      EXPECT_EQ(Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                    "AND state LIKE 'idle in transaction%'")[0]
                    .Entier(0),
                0);
    }
  }
  // Without this, a change in how the pieces are cut could skip the writes and let the test pass
  // for nothing.
  ASSERT_TRUE(ecrit);
  const json::object doc = json::parse(texte).as_object();
  // Index 0 was already out when deleted, 3 was changed in place, 4 was deleted unread, and the
  // new one is absent: 0, 1, 2, 3, 5.
  EXPECT_EQ(IDsDe(doc.at("videos"), Domaine::Video),
            (std::vector<std::string>{l.videos[0], l.videos[1], l.videos[2], l.videos[3], l.videos[5]}));
  EXPECT_EQ(doc.at("videos").as_array()[3].as_object().at("titre"), "revue");
  // The cards were not touched, so all six are there in their order.
  EXPECT_EQ(IDsDe(doc.at("cartes"), Domaine::Carte), l.cartes);
}

// The mark is the source's: held, another export of the account answers 429; given back when the
// source goes midway. On PostgreSQL a mark past its lapse is taken over, and the old source's end
// leaves the new mark alone.
TEST_P(Rgpd, LaMarqueDExportSuitSaSourceEtSEteintDElleMeme) {
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  // Long lists make sure the source still has something to give after its first piece, which the
  // test relies on.
  PeuplerDeListesLongues(*depot, ctx, id, 4);
  const Compte compte = depot->CompteParID(ctx, id).value().value();
  Navigateur nav = Connecter(id);
  auto source = sourceDExport(*depot, ctx, compte, std::chrono::system_clock::now(),
                              depot->PrendreLExport(ctx, id).value());
  std::string morceau;
  // True means there is more: the export is truly interrupted halfway when the source is dropped.
  ASSERT_TRUE(source->Suivant(morceau, 1).value());
  const ReponseHTTP refus = nav.Envoyer("GET", "/v0/auth/moi/export");
  EXPECT_EQ(refus.Statut, 429);
  EXPECT_EQ(refus.EnTete("Retry-After"), "10");
  EXPECT_EQ(refus.Corps, "{\"error\":\"un export de ce compte est déjà en cours — réessaie dans un instant\"}\n");
  // Destroying the source before its end must give the mark back, as when a client leaves in the
  // middle of a download.
  source.reset();
  EXPECT_EQ(nav.Envoyer("GET", "/v0/auth/moi/export").Statut, 200);
  // The takeover is staged by changing a row, so it concerns PostgreSQL alone.
  if (!SurPg()) { return; }
  auto ancienne = depot->PrendreLExport(ctx, id).value();
  // Moves the mark's end one second into the past, as if its holder had stopped renewing it,
  // without making the test wait.
  Sql("UPDATE export_en_cours SET expire_le = now() - interval '1 second' WHERE compte_id = $1::uuid", id);
  auto nouvelle = depot->PrendreLExport(ctx, id);
  ASSERT_TRUE(nouvelle);
  EXPECT_FALSE(ancienne->Renouveler(ctx)) << "a mark taken over is lost";
  // The old holder lets go after the takeover. If it released by account alone, it would remove
  // the new holder's mark.
  ancienne.reset();
  // A third attempt must still be refused, which proves that the new mark is in place.
  auto encore = depot->PrendreLExport(ctx, id);
  ASSERT_FALSE(encore);
  EXPECT_TRUE(encore.error().est(ErrExportEnCours));
}

TEST_P(Rgpd, UneLectureEchoueeRepond500SansPieceJointe) {
  if (!SurPg()) { GTEST_SKIP() << "the memory store's reads do not fail"; }
  ana = Peupler("ana@exemple.fr", "Ana", nullptr);
  // Makes a single section unreadable. Its key, "presences", comes after many others in byte
  // order, so earlier sections have already been read when the failure occurs.
  Sql("DROP TABLE presence_lieu");
  ReponseHTTP r = Connecter(ana.compte).Envoyer("GET", "/v0/auth/moi/export");
  EXPECT_EQ(r.Statut, 500);
  EXPECT_EQ(r.Corps, "{\"error\":\"erreur interne\"}\n");
  // An error must not be offered as a download: the browser would save a file that looks like an
  // export.
  EXPECT_EQ(r.EnTete("Content-Disposition"), "");
}

// While one export of an account is being written, another of the same account is refused at once,
// whichever way the first ends; another account's runs meanwhile.
TEST_P(Rgpd, UnSecondExportDuCompteEstRefuseTantQueLePremierSEcrit) {
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  Navigateur nav = Connecter(id), autre = Connecter(NouveauCompte("bea@exemple.fr", "Bea"));
  ReponseHTTP pendant, pourLAutre;
  // The callback runs while the mark is held, so both requests inside it arrive during an export.
  // Their answers are checked afterwards, outside the callback.
  ASSERT_TRUE(depot->LireLExport(ctx, id, [&](const Contexte&) -> std::expected<void, Erreur> {
    pendant = nav.Envoyer("GET", "/v0/auth/moi/export");
    pourLAutre = autre.Envoyer("GET", "/v0/auth/moi/export");
    return {};
  }));
  EXPECT_EQ(pendant.Statut, 429);
  EXPECT_EQ(pendant.Corps, "{\"error\":\"un export de ce compte est déjà en cours — réessaie dans un instant\"}\n");
  EXPECT_EQ(pendant.EnTete("Retry-After"), "10");
  EXPECT_EQ(pendant.EnTete("Content-Disposition"), "");
  // The mark belongs to one account and does not hold up the others.
  EXPECT_EQ(pourLAutre.Statut, 200);
  // The first export ended normally and its mark went with it.
  EXPECT_EQ(nav.Envoyer("GET", "/v0/auth/moi/export").Statut, 200);
  // The same check when the reading fails: the error comes back through LireLExport, and the next
  // request must be served all the same.
  EXPECT_FALSE(depot->LireLExport(ctx, id, [](const Contexte&) -> std::expected<void, Erreur> {
    return std::unexpected(Erreur("lecture cassée"));
  }));
  EXPECT_EQ(nav.Envoyer("GET", "/v0/auth/moi/export").Statut, 200) << "a failed export leaves no mark";
}

// What a view shows in place of a text: the transaction that reads it, its isolation and whether
// it is read-only.
constexpr std::string_view kTemoin =
    "(SELECT l.virtualtransaction || ' ' || current_setting('transaction_isolation') || ' ' || "
    "current_setting('transaction_read_only') FROM pg_locks l "
    "WHERE l.locktype = 'virtualxid' AND l.pid = pg_backend_pid() AND l.virtualxid = l.virtualtransaction)";

// Each section is a read of its own: no snapshot or transaction spans the document, so that none
// is held while its reader downloads it.
TEST_P(Rgpd, SurPostgreSQLChaqueSectionDeLExportEstUneLectureDeLaSienne) {
  if (!SurPg()) { GTEST_SKIP() << "in memory each read is whole under the one lock"; }
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  // One row in each of the sections observed, plus a profile, so that each has something to show.
  ASSERT_TRUE(depot->LierIdentite(ctx, {.CompteID = id, .Fournisseur = "google", .IdentifiantExterne = "g-1"}));
  ASSERT_TRUE(depot->CreerLieuPerso(ctx, {.CompteID = id, .Alias = "studio"}));
  ASSERT_TRUE(depot->RemplacerProfil(ctx, {.CompteID = id, .Presentation = "salut"}));
  // Opened before the tables are swapped for views, so that signing in does not depend on them.
  Navigateur nav = Connecter(id);
  // The first section and one of the last read the witness in place of a text.
  Sql("ALTER TABLE identite_idp RENAME TO identite_idp_lue");
  // The view takes the table's name and columns, so the export's own query runs as it is and
  // brings the witness back in the place of the external identifier.
  Sql("CREATE VIEW identite_idp AS SELECT compte_id, fournisseur, " + std::string(kTemoin) +
      " AS identifiant_externe, email_transmis, lie_le FROM identite_idp_lue");
  Sql("ALTER TABLE lieu_perso RENAME TO lieu_perso_lu");
  // The same for a section read near the end, with the alias as the carrier.
  Sql("CREATE VIEW lieu_perso AS SELECT id, compte_id, " + std::string(kTemoin) +
      " AS alias, cree_le FROM lieu_perso_lu");
  ReponseHTTP r = nav.Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::object doc = json::parse(r.Corps).as_object();
  const std::string premiere = T(doc.at("identites").as_array().at(0).as_object().at("identifiant_externe"));
  const std::string derniere = T(doc.at("lieux_nommes").as_array().at(0).as_object().at("alias"));
  // The witness starts with the virtual transaction's id, so two equal values would mean that both
  // sections were read in one transaction.
  EXPECT_NE(premiere, derniere);
  // For example "3/42 read committed off": the ordinary isolation, and not a read-only snapshot
  // kept for the whole document.
  for (const std::string& t : {premiere, derniere}) { EXPECT_TRUE(t.ends_with(" read committed off")) << t; }
  // The profile's own snapshot nests in the export's.
  EXPECT_EQ(T(Section(doc, "profil").at("presentation")), "salut");
}

// A table an area would add: its own forgetting and its own export section, declared to the
// composite, are all the erasure and the export need of it. In memory it keeps notes by account and
// by video; on PostgreSQL a table with no foreign key, so only its own statement can empty it.
struct NotesFictives {
  // Stands in for the added table on the memory root: one map keyed by account and one by video,
  // as the memory store forgets each separately.
  std::map<std::string, std::string> parCompte, parVideo;
};

constexpr std::string_view kCreerNotes = "CREATE TABLE note_fictive (compte_id uuid NOT NULL, texte text NOT NULL)";
constexpr std::string_view kOublierNotes = "DELETE FROM note_fictive WHERE compte_id = $1::uuid";
// Ordered, so the exported list is the same at each run.
constexpr std::string_view kLireNotes = "SELECT texte FROM note_fictive WHERE compte_id = $1::uuid ORDER BY texte";

// Shows that an area joins the erasure and the export by declaring two functions, with nothing to
// change in either. Both accounts get a note, so forgetting too much would be noticed as well.
TEST_P(Rgpd, UneTableAjouteeSEfaceEtSExporteParSesPropresFonctions) {
  bea = Peupler("bea@exemple.fr", "Bea", nullptr);
  ana = Peupler("ana@exemple.fr", "Ana", &bea);
  NotesFictives notes;
  if (SurPg()) {
    Sql(kCreerNotes);
    Sql("INSERT INTO note_fictive VALUES ($1::uuid, 'note de ana'), ($2::uuid, 'note de bea')", ana.compte,
        bea.compte);
    // The cast throws if the depot is not the PostgreSQL one. The function receives the erasure's
    // own transaction, so the notes go or stay together with the rest of the account.
    dynamic_cast<DepotPg&>(*depot).DeclarerOubli(
        {.Zone = "fictive", .Compte = [](pg::Transaction& tx, const std::string& id) -> std::expected<void, Erreur> {
           // The error must be passed on: swallowed here, the erasure would not learn that the
           // notes were not removed.
           if (auto r = tx.Executer(kOublierNotes, id); !r) { return std::unexpected(r.error()); }
           return {};
         }});
  } else {
    notes.parCompte = {{ana.compte, "note de ana"}, {bea.compte, "note de bea"}};
    notes.parVideo = {{ana.video, "vue de ana"}, {bea.video, "vue de bea"}};
    // The memory depot has a second hook, called for each video. Both change the local maps by
    // reference, so notes must outlive every call the test makes to the depot.
    dynamic_cast<DepotMemoire&>(*depot).DeclarerOubli(
        {.Zone = "fictive",
         .Compte = [&](const CompteOublie& c) { notes.parCompte.erase(c.ID); },
         .Video = [&](const std::string& v) { notes.parVideo.erase(v); }});
  }
  // The same declaration serves both roots: it gathers the texts from wherever they live, then
  // writes them as one list under its key. A failed read is returned, not turned into an empty
  // list.
  depot->DeclarerCleExport({"notes_fictives", [&](const Contexte& c, const std::string& id, DocumentEnFlux& doc)
                                                   -> std::expected<void, Erreur> {
                               std::vector<std::string> lues;
                               if (SurPg()) {
                                 auto lignes = Pool().Requete(c, kLireNotes, id);
                                 if (!lignes) { return std::unexpected(lignes.error()); }
                                 for (const pg::Ligne& ligne : *lignes) { lues.push_back(ligne.Texte(0)); }
                               } else if (auto n = notes.parCompte.find(id); n != notes.parCompte.end()) {
                                 lues.push_back(n->second);
                               }
                               return EcrireListe(doc, lues, [](const std::string& t) { return json::string(t); });
                             }});

  // The export with the double's section is this case's own, not one the reference describes.
  const soutien::SansNoterLesReponses horsDuDocument;
  ReponseHTTP r = Connecter(ana.compte).Envoyer("GET", "/v0/auth/moi/export");
  ASSERT_EQ(r.Statut, 200);
  EXPECT_EQ(json::parse(r.Corps).as_object().at("notes_fictives"), (json::array{"note de ana"}));

  ASSERT_EQ(Connecter(ana.compte).Envoyer("DELETE", "/v0/auth/moi", kConfirme).Statut, 204);
  if (SurPg()) {
    // Read without a filter, so it shows both that ana's note went and that bea's was left.
    const pg::Lignes restent = Sql("SELECT texte FROM note_fictive ORDER BY texte");
    ASSERT_EQ(restent.size(), 1u);
    EXPECT_EQ(restent[0].Texte(0), "note de bea");
  } else {
    EXPECT_EQ(notes.parCompte, (std::map<std::string, std::string>{{bea.compte, "note de bea"}}));
    // The account's videos went through the video forgetting as well; a video deleted alone too.
    EXPECT_EQ(notes.parVideo, (std::map<std::string, std::string>{{bea.video, "vue de bea"}}));
    ASSERT_TRUE(depot->SupprimerVideo(ctx, bea.video));
    EXPECT_TRUE(notes.parVideo.empty());
  }
  EXPECT_FALSE(depot->CompteParID(ctx, ana.compte).value());
}

// What keeps every export within bounds: an account's free text, bounded in all. Nearly full, a
// write through any area's route that would pass the bound answers 507 with the bound's code and
// text and stores nothing; one that fits is stored.
TEST_P(Rgpd, UneEcritureQuiPasseraitLeTexteDuCompteRepond507SansRienGarder) {
  // Each refused text is one character longer than this, 151. Staying under the fields' own limits
  // makes sure that the refusal comes from the account's total.
  constexpr std::int64_t kPlace = 150;  // under the own bound of every field written here
  // Returns an account whose text is full but for kPlace bytes.
  const std::string id = CompteAuTextePresquePlein("ana@exemple.fr", kPlace).first;
  // Its one-letter name takes a byte of the room left, which only brings the refused writes
  // further over.
  const std::string composee = depot->CreerSeanceComposee(ctx, {.CompteID = id, .Nom = "s"}).value().ID;
  const std::string passages = "/v0/seances-composees/" + EncoderID(Domaine::SeanceComposee, composee) + "/passages";
  // Builds the body for one passage; its "r" counts as text too.
  const auto passage = [](const std::string& t) {
    return R"({"passages":[{"video_ref":"r","intention":")" + t + R"("}]})";
  };
  // One route in each of three areas, since the bound is the account's and not a single area's.
  const std::vector<std::tuple<std::string, std::string, std::string>> cas{
      {"PUT", passages, passage(std::string(kPlace + 1, 'x'))},
      {"POST", "/v0/playlists", R"({"nom":")" + std::string(kPlace + 1, 'x') + R"("})"},
      {"PUT", "/v0/profil", R"({"presentation":")" + std::string(kPlace + 1, 'x') + R"("})"},
  };
  Navigateur nav = Connecter(id);
  for (const auto& [methode, cible, corps] : cas) {
    const ReponseHTTP r = nav.Envoyer(methode, cible, corps, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.Statut, 507) << cible << " " << r.Corps;
    EXPECT_EQ(r.Corps, "{\"code\":\"plafond_atteint\",\"error\":\"32 Mio de texte par compte au plus\"}\n") << cible;
  }
  // The three refused writes must leave no trace, not even a record cut short or emptied.
  EXPECT_TRUE(depot->PassagesDeSeanceComposee(ctx, composee).value().empty());
  EXPECT_TRUE(depot->PlaylistsDuCompte(ctx, id).value().empty());
  EXPECT_FALSE(depot->ProfilDuCompte(ctx, id).value().has_value());
  // 140 characters plus the reference's 1 fit in the 149 left once the name is counted, so the
  // refusals above came from the size and not from the route.
  const ReponseHTTP tient =
      nav.Envoyer("PUT", passages, passage(std::string(kPlace - 10, 'x')), {{"Content-Type", "application/json"}});
  EXPECT_EQ(tient.Statut, 200) << tient.Corps;
}

// What /proc/self/status gives of a memory figure, in bytes.
std::size_t Memoire(std::string_view cle) {
  // Linux describes the running process in this file, one figure to a line.
  std::ifstream f("/proc/self/status");
  for (std::string ligne; std::getline(f, ligne);) {
    // A line reads like "VmRSS:    1234 kB". Past the key, stoul skips the blanks and stops at the
    // unit, and the shift turns kibibytes into bytes: 1234 becomes 1 263 616.
    if (ligne.starts_with(cle)) { return std::stoul(ligne.substr(cle.size())) << 10; }
  }
  return 0;
}

// GET `cible` with the session's cookie on a connection of its own, the answer read as it comes
// and dropped but for its head and its last bytes: a client whose reading holds nothing.
struct LueEnFlux {
  // Keeps at most the first 4096 bytes, the last 64 and the total, whatever the size of the
  // answer. The total counts the headers and the chunk framing as well as the body.
  std::string tete, fin;
  std::size_t octets = 0;
};
// Written on a bare socket because the test measures the process's memory, and this client runs in
// that same process: one that kept the body would hide what is being measured. A failed connection
// or send returns an empty result, which the caller's checks reject.
LueEnFlux LireEnFlux(unsigned short port, const std::string& cible, const std::string& jeton) {
  LueEnFlux lue;
  const int fd = soutien::SocketVers(port);
  if (fd < 0) { return lue; }
  // "Connection: close" makes the server hang up after the answer, which is what ends the reading
  // loop.
  const std::string requete =
      "GET " + cible + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: velkor_session=" + jeton + "\r\n\r\n";
  // MSG_NOSIGNAL turns a connection already closed into an error return; by default the signal
  // would end the whole test program.
  if (::send(fd, requete.data(), requete.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requete.size())) {
    ::close(fd);
    return lue;
  }
  std::vector<char> tampon(64 << 10);
  // Zero means the server closed, a negative value an error; both end the loop, and the check on
  // the last bytes tells a whole answer from a cut one.
  for (ssize_t n; (n = ::recv(fd, tampon.data(), tampon.size(), 0)) > 0;) {
    const std::string_view morceau(tampon.data(), static_cast<std::size_t>(n));
    if (lue.tete.size() < 4096) { lue.tete.append(morceau.substr(0, 4096 - lue.tete.size())); }
    lue.fin.append(morceau);
    // Appends first and trims after, so the last 64 bytes are right even when the end of the
    // answer is split over two reads.
    if (lue.fin.size() > 64) { lue.fin.erase(0, lue.fin.size() - 64); }
    lue.octets += morceau.size();
  }
  ::close(fd);
  return lue;
}

// An account whose text is all at its bound, every character one the export writes as six bytes:
// its export, near 200 MiB, goes to its client as it is read, the process's memory barely moving.
TEST_P(Rgpd, UnCompteAuTextePleinSExporteSansQueLaMemoireNeSuive) {
  // Fills the account to its bound with text that swells on the way out, then compares the
  // process's peak memory with what it held before the download.
  const std::string id = NouveauCompte("ana@exemple.fr", "Ana");
  // 10 000 characters by 500 passages make about 5 million to a session, so the 32 MiB of text
  // take seven of them.
  constexpr std::size_t kIntention = 10'000, kPassages = 500;
  // What is left to fill: the bound less the account's own name and address, less a margin of 4096
  // so that the last writes are not refused.
  std::int64_t reste = TexteMaxParCompte - OctetsDeTexte({"Ana", "ana@exemple.fr"}) - 4096;
  for (int i = 0; reste > 0; ++i) {
    const std::string nom = "s" + std::to_string(i);
    const std::string seance = depot->CreerSeanceComposee(ctx, {.CompteID = id, .Nom = nom}).value().ID;
    reste -= std::ssize(nom);
    std::vector<solo::PassageCompose> passages;
    // Each passage costs its text plus one for the reference. With a single byte left there would
    // be no room for any text, hence the stop above 1.
    for (std::size_t p = 0; p < kPassages && reste > 1; ++p) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kIntention, reste - 1));
      passages.push_back({.VideoRef = "r", .Intention = std::string(n, '<')});
      reste -= static_cast<std::int64_t>(n) + 1;
    }
    auto remplie = depot->RemplacerPassagesComposes(ctx, seance, passages);
    ASSERT_TRUE(remplie) << remplie.error().Message();
  }
  const std::string jeton = soutien::OuvrirSessionDeTest(s, ctx, id);
  {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is held now
  }
  // The server runs in this process, so its memory is counted here. The reading comes after the
  // account is filled, so what the memory root holds is not blamed on the export.
  const std::size_t avant = Memoire("VmRSS:");
  const LueEnFlux lue = LireEnFlux(srv->Port(), "/v0/auth/moi/export", jeton);
  const std::size_t pic = Memoire("VmHWM:");
  EXPECT_TRUE(lue.tete.starts_with("HTTP/1.1 200 OK\r\n")) << lue.tete.substr(0, 200);
  // Sent in chunks, since a length in the header would require knowing the whole document
  // beforehand.
  EXPECT_NE(lue.tete.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  // The closing brace and line feed of the document, then the empty chunk that ends a chunked
  // body. An export stopped midway would lack them.
  EXPECT_TRUE(lue.fin.ends_with("}\n\r\n0\r\n\r\n")) << "the body ends whole";
  // Makes sure the answer was large enough for the memory check to mean something.
  EXPECT_GT(lue.octets, std::size_t{180} << 20);
  // The subtraction cannot wrap around: with a peak of 300 and 310 before, it gives 0. Less than
  // 64 MiB of growth against some 192 MiB sent rules out holding the document whole.
  // AddressSanitizer keeps freed memory aside, so the figure is not judged under it.
  EXPECT_TRUE(soutien::kSousASan || pic - std::min(pic, avant) < std::size_t{64} << 20)
      << "before " << avant << ", peak " << pic;
}

// Every test above runs twice, in memory and on PostgreSQL, with the root in its name; this is
// what holds both stores to the same behaviour.
INSTANTIATE_TEST_SUITE_P(Racines, Rgpd, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
