// The acceptance routes through the whole route table over real sockets, on both roots, with the
// in-memory object store the server serves itself: the persona list, a session without password,
// the account's state, the reset, and the excerpt uploaded as working copies.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/stockage.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/transverse/recette.hpp"
#include "racine/routes.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// The exact body of an error answer, final newline included. The message is inserted without JSON
// escaping, so it must hold no double quote or backslash.
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

// Runs each test once per root listed at the end of the file. A test picks its mode by how it
// starts the server: Demarrer for the ordinary table, DemarrerRecette for the one with the
// acceptance routes. It may prepare the store before that call, as the last test does.
class RecetteHTTP : public soutien::RacineHTTP {
 protected:
  // The table with the acceptance routes; with the in-memory store, its addresses name this server.
  void DemarrerRecette(bool avecMagasin) {
    // Must be set before routes() reads s at the end of this method: without the flag the four
    // routes are not registered.
    s.recette = true;
    plateforme::OptionsServeur options;
    options.OptionsPour = [this](std::string_view m, std::string_view c) { return mux.OptionsPour(m, c); };
    // The server starts before its table exists, because the store needs the port and the table
    // needs the store. The lambda therefore looks racine_ up at each request instead of copying
    // it, and no request may be sent until this method has returned.
    http = std::make_unique<soutien::ServeurDeTest>([this](Reponse& w, const Requete& r) { racine_(w, r); }, options);
    if (avecMagasin) {
      auto m = std::make_unique<magasinMemoire>("http://127.0.0.1:" + std::to_string(http->Port()));
      // A plain pointer kept beside the owner: it has to be taken before the move below, which
      // empties m, and it is valid as long as s.stockage holds the store.
      s.magasinServi = m.get();
      s.stockage = std::move(m);
    }
    // Comes last so that the table is built from an s that already has its flag and, where asked
    // for, its store.
    racine_ = routes(s, mux);
  }
  void TearDown() override { http.reset(); }  // stops serving before the table goes

  ReponseHTTP Poster(Navigateur& n, const std::string& chemin) { return n.Envoyer("POST", chemin); }
  // Takes a key of the table only: personaParCle returns null for another, and it is dereferenced
  // here. Both value() calls throw, one on a store error and one when no account has the address,
  // so a persona that is not there ends the test.
  Compte CompteDe(std::string_view cle) {
    return depot->CompteParEmail(ctx, personaParCle(cle)->Email).value().value();
  }
  std::vector<video::Video> VideosDe(const std::string& compteID) {
    return depot->VideosDuCompte(ctx, compteID).value();
  }
  // The working copy is the excerpt itself, byte for byte, in the store.
  void PorteLExtrait(const video::Video& v) {
    // Checked first because the lines below dereference the object. A failed ASSERT leaves this
    // helper only; the calling test goes on to its next video.
    ASSERT_TRUE(v.Objet && v.Objet->DeposeLe) << v.ReferenceExterne;
    EXPECT_EQ(v.Objet->TypeContenu, "video/webm");
    EXPECT_EQ(v.Objet->TailleOctets, static_cast<std::int64_t>(extraitRecette().size()));
    EXPECT_EQ(v.Objet->Cle, solo::CleObjet(v.CompteID, v.ID, "video/webm").value());
    // Ten bytes more than the excerpt are asked for: a stored copy with anything after the
    // expected end would come back longer and fail the comparison.
    auto octets = s.stockage->LireDebut(ctx, v.Objet->Cle, extraitRecette().size() + 10);
    ASSERT_TRUE(octets);
    EXPECT_EQ(*octets, extraitRecette());
  }

  // Over the synthesised personas: Marco's session, the teachers' fixed codes tried by a verified
  // member who is no persona, and sign-up at the personas' domain, refused in every mode.
  void ParcourirLesPersonas(bool recette) {
    // The personas are created in the store directly, whatever the mode, so both runs start from
    // the same data and a difference in the answers comes from the mode alone.
    synthetiserPersonas(*s.depot, ctx);
    // The session is written without going through the acceptance route, which does not exist when
    // the mode is off. It stands for a cookie handed out while the mode was still on.
    Navigateur marco = ConnecterDirectement(CompteDe("marco").ID);
    EXPECT_EQ(marco.Envoyer("GET", "/v0/auth/moi").Statut, recette ? 200 : 401);
    if (!recette) { EXPECT_EQ(marco.Envoyer("GET", "/v0/auth/moi").Corps, erreur("non connecté")); }
    const Compte zoe = Creer("zoe@exemple.fr", "Zoé", true);
    ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, zoe.ID));
    Navigateur membre = ConnecterDirectement(zoe.ID);
    for (const std::string cle : {"marco", "ines", "claire"}) {
      ReponseHTTP r =
          membre.Envoyer("POST", "/v0/espaces/rejoindre", R"({"code":")" + codeEspaceDePersona(cle) + "\"}");
      EXPECT_EQ(r.Statut, recette ? 201 : 404) << cle << " " << r.Corps;
      if (!recette) { EXPECT_EQ(r.Corps, erreur("code d'invitation invalide")) << cle; }
      const auto espace = depot->EspaceParCode(ctx, codeEspaceDePersona(cle)).value();
      ASSERT_TRUE(espace) << cle;  // the store still holds it under that code
      // The membership is read from the store as well: a refusal must leave no row behind, and a
      // 201 must have written one.
      EXPECT_EQ(depot->AdhesionDe(ctx, espace->ID, zoe.ID).value().has_value(), recette) << cle;
    }
    Navigateur n = NouveauNavigateur();
    // Counted after Zoé's own account was made, so any increase at the check below would come from
    // one of the refused sign-ups.
    const std::size_t comptes = depot->TousLesComptes(ctx).value().size();
    // Four spellings of the reserved domain: a persona's own address, capitals with spaces around,
    // a host below the domain, and a final dot.
    for (const std::string& email :
         {personaParCle("nadia")->Email, std::string("  Nouvelle@RECETTE.velkor.invalid "),
          std::string("x@labo.recette.velkor.invalid"), std::string("x@recette.velkor.invalid.")}) {
      ReponseHTTP r = n.Envoyer("POST", "/v0/auth/inscription", Inscription(email));
      EXPECT_EQ(r.Statut, 400) << email;
      EXPECT_EQ(r.Corps, erreur("cette adresse email appartient à un domaine réservé aux personas de démonstration : "
                                "inscris-toi avec une autre adresse"))
          << email;
      EXPECT_TRUE(n.Jeton().empty()) << email;
    }
    EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), comptes);
    // Here the reserved name is only the beginning of a domain that ends in exemple.fr, so sign-up
    // accepts it. It comes after the count check because it does add an account.
    EXPECT_EQ(n.Envoyer("POST", "/v0/auth/inscription", Inscription("x@recette.velkor.invalid.exemple.fr")).Statut,
              201);
  }
  // The conditions version comes from the program's own constant, so a new version does not make
  // these sign-ups fail for a reason other than the address.
  static std::string Inscription(const std::string& email) {
    return json::serialize(json::object{{"email", email}, {"mot_de_passe", "un mot de passe"}, {"prenom", "Zoé"},
                                        {"attestation_18", true},
                                        {"conditions_version", identite::VersionConditionsCourante}});
  }

  // The server's lambda reads this member at each request. Derived members are destroyed before
  // those of the base class, so without the reset in TearDown the server could outlive the table
  // it calls.
  Handler racine_{};
};

TEST_P(RecetteHTTP, HorsRecetteLesQuatreRoutesNExistentPas) {
  Demarrer();
  // The registered patterns are checked as well as the answers: a route registered but refusing
  // would also give a 404 to a request.
  for (const std::string& motif : mux.Motifs()) { EXPECT_EQ(motif.find("/v0/recette"), std::string::npos) << motif; }
  Navigateur n = NouveauNavigateur();
  for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/v0/recette/personas"}, {"POST", "/v0/recette/session/lea"}, {"GET", "/v0/recette/etat"},
           {"POST", "/v0/recette/personas/lea/reinitialiser"}}) {
    ReponseHTTP r = n.Envoyer(methode, chemin);
    EXPECT_EQ(r.Statut, 404) << chemin;
    // The table's own plain-text answer for an unknown path, not the JSON body that a handler of
    // this API writes for its errors.
    EXPECT_EQ(r.Corps, "404 page not found\n") << chemin;
  }
}

TEST_P(RecetteHTTP, LaListeDonneLaTableEntiereDansSonOrdre) {
  DemarrerRecette(false);
  ReponseHTTP r = NouveauNavigateur().Envoyer("GET", "/v0/recette/personas");
  ASSERT_EQ(r.Statut, 200);
  json::array attendues;
  // Built in the order of the table and compared as text, so a persona moved, missing or repeated
  // in the answer fails.
  for (const Persona& p : personasRecette()) { attendues.push_back(vuePersona(p)); }
  EXPECT_EQ(r.Corps, json::serialize(json::object{{"personas", attendues}}) + "\n");
}

TEST_P(RecetteHTTP, UneSessionDePersonaSynthetiseAuBesoinEtSemeLesOctets) {
  s.adminEmails = {personaParCle("lea")->Email};  // listed, verified: still no administrator
  DemarrerRecette(true);
  Navigateur n = NouveauNavigateur();
  // The route exists but the key is in no persona: the JSON message tells this case from an absent
  // route, and no cookie is set.
  EXPECT_EQ(Poster(n, "/v0/recette/session/zoe").Corps, erreur("persona inconnu"));
  EXPECT_TRUE(n.Jeton().empty());

  // Capture starts after the refused call, so the lines counted below come from Léa's session
  // alone.
  CaptureJournal journal;
  ReponseHTTP r = Poster(n, "/v0/recette/session/lea");  // no start-up synthesis in this store
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const Compte lea = CompteDe("lea");
  // Boost.JSON keeps insertion order and the bodies are compared as text: these keys must be set
  // in the order the route writes them. The account's ID is encoded in the answer, whereas the log
  // line below holds the raw one.
  json::object attendu;
  attendu["compte"] = json::object{{"id", EncoderID(Domaine::Compte, lea.ID)}, {"prenom", "Léa"}};
  attendu["persona"] = vuePersona(*personaParCle("lea"));
  attendu["recette"] = true;
  EXPECT_EQ(r.Corps, json::serialize(attendu) + "\n");
  EXPECT_FALSE(n.Jeton().empty());
  const auto lignes = journal.Lignes();
  EXPECT_NE(std::find(lignes.begin(), lignes.end(), "recette: session ouverte en tant que Léa (" + lea.ID + ")"),
            lignes.end());
  EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                          [](const std::string& l) { return l.starts_with("recette: octets semés pour lea (vid-"); }),
            3);

  const auto videos = VideosDe(lea.ID);
  ASSERT_EQ(videos.size(), 3u);
  for (const video::Video& v : videos) { PorteLExtrait(v); }
  // All three videos also count in videos_images, since each received its bytes when the session
  // was opened.
  EXPECT_EQ(n.Envoyer("GET", "/v0/recette/etat").Corps,
            R"({"analyses":{"heure":0,"jour":0},"persona":"lea","videos":3,"videos_images":3})" "\n");
  EXPECT_EQ(n.Envoyer("GET", "/v0/admin/comptes").Corps, erreur("accès réservé à l'administration"));
  // The browser reads its working copy back through the ordinary route.
  ReponseHTTP lecture = n.Envoyer("GET", "/v0/videos/" + EncoderID(Domaine::Video, videos[0].ID) + "/lecture");
  EXPECT_EQ(lecture.Statut, 200) << lecture.Corps;

  // A second session creates nothing more.
  ASSERT_EQ(Poster(n, "/v0/recette/session/lea").Statut, 200);
  // Still one account and three videos: opening a session finds what the first one made. It also
  // shows that a session creates the persona asked for and not the seven others.
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
  EXPECT_EQ(VideosDe(lea.ID).size(), 3u);
}

TEST_P(RecetteHTTP, UneSessionRecreeLEspaceDuProfSansLesLiensDuPremierCercle) {
  DemarrerRecette(false);
  Navigateur n = NouveauNavigateur();
  // Léa is created first so that the membership check below has a real account to look for;
  // otherwise an absent link would prove nothing about her.
  ASSERT_EQ(Poster(n, "/v0/recette/session/lea").Statut, 200);
  ASSERT_EQ(Poster(n, "/v0/recette/session/marco").Statut, 200);
  auto espace = depot->EspaceParCode(ctx, codeEspaceDePersona("marco")).value();
  ASSERT_TRUE(espace);
  EXPECT_EQ(espace->Nom, "Bachata intermédiaire — mardi");
  EXPECT_EQ(espace->AnimateurID, CompteDe("marco").ID);
  // A session rebuilds the teacher's space under its fixed code and no more: Léa is not enrolled
  // and no invitation is written, unlike the full seeding at start-up.
  EXPECT_FALSE(depot->AdhesionDe(ctx, espace->ID, CompteDe("lea").ID).value());
  EXPECT_TRUE(depot->InvitationsDeLEspace(ctx, espace->ID).value().empty());
}

TEST_P(RecetteHTTP, LEtatDUnCompteQuiNEstPasPersona) {
  DemarrerRecette(false);
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/recette/etat").Corps, erreur("non connecté"));
  const Compte ana = Creer("ana@exemple.fr", "Ana");
  // Three videos in three states: one with its bytes deposited, one with a place reserved but
  // nothing deposited, one with no object at all. The state route must answer 3 videos but only 1
  // in videos_images.
  auto arrivee = depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "a", .Source = "fichier", .DureeS = 5}).value();
  auto reservee = depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "b", .Source = "fichier", .DureeS = 5}).value();
  (void)depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "c", .Source = "fichier", .DureeS = 5}).value();
  const auto maintenant = std::chrono::system_clock::now();
  ASSERT_TRUE(depot->MajObjetVideo(ctx, arrivee.ID,
                                   video::ObjetVideo{.Cle = "k1", .TypeContenu = "video/mp4", .TailleOctets = 3,
                                                     .DeposeLe = maintenant}));
  ASSERT_TRUE(depot->MajObjetVideo(
      ctx, reservee.ID, video::ObjetVideo{.Cle = "k2", .TypeContenu = "video/mp4", .ReserveLe = maintenant}));
  // Three analyses, all created just now, so they fall within both the hour and the day. The one
  // whose origin is "rattrapage" is not counted, hence 2 and 2 rather than 3 and 3.
  for (const auto& [job, origine] : std::vector<std::pair<std::string, std::string>>{
           {"job_1", "personne"}, {"job_2", "personne"}, {"job_3", "rattrapage"}}) {
    ASSERT_TRUE(depot->CreerAnalyse(ctx, {.ID = job, .CompteID = ana.ID, .VideoID = arrivee.ID, .Lanes = {"pose"},
                                          .CreeLe = maintenant, .Origine = origine}));
  }
  EXPECT_EQ(ConnecterDirectement(ana.ID).Envoyer("GET", "/v0/recette/etat").Corps,
            R"({"analyses":{"heure":2,"jour":2},"persona":"","videos":3,"videos_images":1})" "\n");
}

TEST_P(RecetteHTTP, LaReinitialisationNeRetireQueLesVideosDeRecette) {
  DemarrerRecette(false);
  synthetiserPersonas(*s.depot, ctx);
  Navigateur n = NouveauNavigateur();
  EXPECT_EQ(Poster(n, "/v0/recette/personas/zoe/reinitialiser").Corps, erreur("persona inconnu"));
  const Compte lea = CompteDe("lea");
  // The reference has the form of a synthetic one, but its rank is 4 while Léa has 3 synthetic
  // videos: the reset must treat it as her own and spare it. This is the nearest miss the rule
  // allows.
  auto propre = depot->CreerVideo(ctx, {.CompteID = lea.ID, .Titre = "la mienne", .Source = "fichier",
                                        .ReferenceExterne = "recette-lea-4", .DureeS = 9});
  ASSERT_TRUE(propre);
  const auto avant = VideosDe(lea.ID);

  CaptureJournal journal;
  ReponseHTTP r = Poster(n, "/v0/recette/personas/lea/reinitialiser");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Of her four videos, three are removed and made again and one is spared. With no store the new
  // ones have no bytes, yet sans_octets stays at 0.
  EXPECT_EQ(r.Corps, R"({"epargnees":1,"persona":"lea","recette":true,"recreees":3,"retirees":3,"sans_octets":0})"
                     "\n");
  const auto lignes = journal.Lignes();
  EXPECT_NE(
      std::find(lignes.begin(), lignes.end(), "recette: lea réinitialisé (3 retirée(s), 1 épargnée(s), 0 sans octets)"),
      lignes.end());
  const auto apres = VideosDe(lea.ID);
  ASSERT_EQ(apres.size(), 4u);
  int recreees = 0;
  for (const video::Video& v : apres) {
    // The spared video is found again by its ID, so it was kept and not rebuilt. The three others
    // must have IDs absent from the earlier list: they are new records, not the old ones updated.
    if (v.ID == propre->ID) { continue; }
    EXPECT_TRUE(estVideoDeRecette("lea", v));
    EXPECT_TRUE(std::none_of(avant.begin(), avant.end(), [&](const video::Video& a) { return a.ID == v.ID; }));
    ++recreees;
  }
  EXPECT_EQ(recreees, 3);
  // Other personas are untouched.
  EXPECT_EQ(VideosDe(CompteDe("karim").ID).size(), 2u);
}

TEST_P(RecetteHTTP, UnPersonaAbsentNeSeReinitialisePas) {
  DemarrerRecette(false);
  Navigateur n = NouveauNavigateur();
  // A reset does not create a persona: a known key without an account gets a message of its own,
  // different from the unknown key's, and the store stays empty.
  EXPECT_EQ(Poster(n, "/v0/recette/personas/nadia/reinitialiser").Corps, erreur("persona non synthétisé"));
  EXPECT_TRUE(depot->TousLesComptes(ctx).value().empty());
}

TEST_P(RecetteHTTP, LaReinitialisationRetireLesOctetsEtLesResseme) {
  DemarrerRecette(true);
  synthetiserPersonas(*s.depot, ctx);
  {
    CaptureJournal journal;
    // Called directly, as the start-up task would do over the whole table: 17 lines, one for each
    // synthetic video of the eight personas.
    semerLesOctetsQuandLeMagasinRepond(*s.depot, s.stockage.get(), ctx);
    const auto lignes = journal.Lignes();
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                            [](const std::string& l) { return l.starts_with("recette: octets semés pour "); }),
              17);
  }
  const Compte marco = CompteDe("marco");
  const auto avant = VideosDe(marco.ID);
  ASSERT_EQ(avant.size(), 3u);
  for (const video::Video& v : avant) { PorteLExtrait(v); }

  Navigateur n = NouveauNavigateur();
  ReponseHTTP r = Poster(n, "/v0/recette/personas/marco/reinitialiser");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"epargnees":0,"persona":"marco","recette":true,"recreees":3,"retirees":3,"sans_octets":0})"
                     "\n");
  // The list read before the reset still holds the old keys. Each must be reported as absent, not
  // merely fail to be read: another store error would not prove the bytes were removed.
  for (const video::Video& v : avant) {
    auto d = s.stockage->Decrire(ctx, v.Objet->Cle);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().est(solo::ErrObjetAbsent));
  }
  for (const video::Video& v : VideosDe(marco.ID)) { PorteLExtrait(v); }
  // Every video has its bytes now: a repair has nothing left to do.
  EXPECT_EQ(reparerOctetsPersonas(*s.depot, s.stockage.get(), ctx), 0);
}

TEST_P(RecetteHTTP, SansMagasinLaTacheDeFondLeDitUneFoisEtSArrete) {
  DemarrerRecette(false);
  synthetiserPersonas(*s.depot, ctx);
  CaptureJournal journal;
  semerLesOctetsQuandLeMagasinRepond(*s.depot, s.stockage.get(), ctx);
  // The whole log is compared, so the task writes this single line and returns. The capture starts
  // after the synthesis to keep that step's lines out.
  EXPECT_EQ(journal.Lignes(),
            std::vector<std::string>{"recette: stockage dormant — les personas gardent des fiches sans octets"});
}

TEST_P(RecetteHTTP, AvecLeModeUnPersonaEntreEtSesCodesAdmettent) {
  DemarrerRecette(false);
  ParcourirLesPersonas(true);
}

// A persona's session was opened without any password: once the mode is off, it and the teachers'
// fixed codes open nothing, though the store still holds both.
TEST_P(RecetteHTTP, SansLeModeUnPersonaNEntrePlusEtSesCodesNAdmettentPersonne) {
  Demarrer();
  ParcourirLesPersonas(false);
}

// An account made at a persona's address by a sign-up (before sign-up refused the domain) holds a
// password its author knows: testers are never handed a session of it.
TEST_P(RecetteHTTP, UnCompteInscritALAdresseDUnPersonaNeRecoitPasSesSessions) {
  // The account is put in the store before the server starts, so the persona's address is already
  // taken when its session is asked for.
  Compte intrus;
  intrus.Prenom = intrus.InitialePublique = "Intrus";
  intrus.EmailPrincipal = personaParCle("lea")->Email;
  // This field being filled is what sets the account apart from a persona's, whose address it
  // shares; it only has to be non-empty here.
  intrus.SecretLocal = "$argon2id$v=19$m=19456,t=2,p=1$c2Vs$aGFjaGU";
  intrus.Statut = "cree";
  const std::string id = depot->CreerCompte(ctx, intrus).value().ID;
  DemarrerRecette(false);
  Navigateur n = NouveauNavigateur();
  ReponseHTTP r = Poster(n, "/v0/recette/session/lea");
  // The session is refused rather than opened on the account found at the address. Neither the
  // browser nor the store may hold a session afterwards, and no synthetic video may have been
  // added to the account.
  EXPECT_EQ(r.Statut, 500);
  EXPECT_EQ(r.Corps, erreur("persona non synthétisable"));
  EXPECT_TRUE(n.Jeton().empty());
  EXPECT_TRUE(depot->SessionsDuCompte(ctx, id).value().empty());
  EXPECT_EQ(Poster(n, "/v0/recette/personas/lea/reinitialiser").Corps, erreur("persona non synthétisé"));
  EXPECT_TRUE(VideosDe(id).empty());
  // Its author's own session is an ordinary account's.
  EXPECT_EQ(ConnecterDirectement(id).Envoyer("GET", "/v0/recette/etat").Corps,
            R"({"analyses":{"heure":0,"jour":0},"persona":"","videos":0,"videos_images":0})" "\n");
}

// The same tests run over the memory store and over PostgreSQL, each built afresh by its factory;
// the root's name ends the test's name, which tells the two apart in a report.
INSTANTIATE_TEST_SUITE_P(Racines, RecetteHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
