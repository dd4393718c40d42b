// The lists an account reads whole, written row by row into the answer, on both roots: each route's
// body is byte for byte the text the former whole tree gave, built here from the same store reads
// and the area's views, for full lists (commas, escapes, numbers, times, nulls) and empty ones.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/playlists_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/seances_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "tests/support/magasin_reglable.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Quotes, a line break, HTML-sensitive characters and non-ASCII text: every escape the encoder writes.
const std::string kTexte = "<b>\"Zoé\" & 'Ana'</b>\n\t\u2028";
// Falls 5.123456 seconds after midnight, so a fraction cut or rounded anywhere between the store
// and the answer would change the text.
const auto kRembourseLe = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5s + 123456us;

// The former answer {cle: [views]}: the whole list read, then every view put in one tree.
template <class Lire, class Vue>
std::function<json::value()> listeEnArbre(std::string cle, Lire lire, Vue vue) {
  // The callables are copied, but the read waits until the function is called, so the tree shows
  // the store at that moment. Whatever they captured by reference must still exist then. value()
  // throws if the read failed.
  return [=] {
    const auto lus = lire().value();
    json::array a;
    for (const auto& x : lus) { a.push_back(vue(x)); }
    return json::value(json::object{{cle, std::move(a)}});
  };
}

// Puts the whole route table behind a test server, over the kind of store the suite's parameter
// selects. ana owns the records; bea owns none, so her lists are the empty cases, and her one
// trace is an invitation of ana's that she used.
class ListesDuCompte : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // lines below could dereference a store that was not built.
    if (HasFatalFailure()) { return; }
    s.stockage = std::make_unique<soutien::MagasinReglable>();
    s.poserDepot(*depot);
    s.cookieSecure = false;
    srv = std::make_unique<soutien::ServeurDeTest>(routes(s, mux));
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    // An ASSERT that fails inside Peupler merely leaves Peupler, but GoogleTest then skips the
    // test body, so no test runs on a half-filled store.
    Peupler();
  }

  // Opens a new session for the account at each call and hands its token to the client, without
  // going through a sign-in route.
  Navigateur Connecter(const std::string& compteID) {
    Navigateur n(*srv);
    n.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, compteID));
    return n;
  }

  // Two records or more in each of ana's lists, and beside each parent one that holds none.
  void Peupler() {
    for (const std::string& nom : std::vector<std::string>{"Ada " + kTexte, "Zoé"}) {
      profs.push_back(depot->CreerProf(ctx, {.CompteID = ana, .Nom = nom}).value().ID);
    }
    // Links go to the first prof alone, so the same answer must show one prof with links and one
    // without. The second URL parameter and the angle brackets also put characters to escape
    // inside an address.
    ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, profs[0],
                                          {{.Plateforme = "site", .URL = "https://exemple.fr/?a=1&b=<2>"},
                                           {.Plateforme = "instagram", .URL = "https://instagram.com/ada"}}));
    video = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
    videoVide = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "vide", .Source = "fichier"}).value().ID;
    // The numbers exercise the printing of floating-point values: 0.1 has no exact binary form,
    // 1e-7 is very small, and 3600 is a whole number in a field that may hold fractions. The
    // middle row has empty texts and a zero difficulty.
    ASSERT_TRUE(depot->RemplacerMarqueurs(
        ctx, video,
        {{.T = 1.5, .A = 1.5, .B = 2.25, .Label = kTexte, .Difficulte = 3, .Genre = "passe"},
         {.T = 0.1, .A = 0.1, .B = 1e-7, .Label = "", .Difficulte = 0, .Genre = ""},
         {.T = 3600, .A = 3600, .B = 7200.125, .Label = "fin", .Difficulte = 1, .Genre = "tour"}}));
    playlist = depot->CreerPlaylist(ctx, {.CompteID = ana, .Nom = kTexte, .Ambiance = "rythme_lent"}).value().ID;
    playlistVide = depot->CreerPlaylist(ctx, {.CompteID = ana, .Nom = "vide", .Ambiance = "educative"}).value().ID;
    ASSERT_TRUE(depot->RemplacerPistes(ctx, playlist,
                                       {{.Titre = kTexte, .Reference = "https://exemple.fr/a?x=<1>", .Ordre = 0},
                                        {.Titre = "b", .Ordre = 1},
                                        {.Titre = "c", .Reference = "r", .Ordre = 2}}));
    composee = depot->CreerSeanceComposee(ctx, {.CompteID = ana, .Nom = kTexte}).value().ID;
    composeeVide = depot->CreerSeanceComposee(ctx, {.CompteID = ana, .Nom = "vide"}).value().ID;
    ASSERT_TRUE(depot->RemplacerPassagesComposes(
        ctx, composee,
        {{.VideoRef = "r1", .VideoTitre = kTexte, .TDebut = 0.1, .TFin = 12.75, .Label = "a", .EnLigne = true,
          .Intention = kTexte, .Ordre = 0},
         {.VideoRef = "r2", .VideoTitre = "", .TDebut = 0, .TFin = 0, .Ordre = 1}}));
    // The first value() unwraps the outcome of the read, the second the record itself. Starting
    // from the stored record lets the update hand the other fields back as they were, with three
    // of them changed.
    solo::SeanceComposee maj = depot->SeanceComposeeParID(ctx, composee).value().value();
    maj.Curseur = 1;
    maj.Statut = "en_cours";
    maj.DerniereSeanceLe = kRembourseLe;
    ASSERT_TRUE(depot->MajSeanceComposee(ctx, maj));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(depot->CreerCarte(ctx, {.CompteID = ana, .VideoRef = kTexte, .T = 0.5 + i, .Difficulte = 2}));
      ASSERT_TRUE(depot->CreerEntrainement(ctx, {.CompteID = ana, .Nom = "e" + std::to_string(i), .TailleLot = 5,
                                                 .Strategie = "mix", .RatioRevision = 80}));
      ASSERT_TRUE(depot->CreerLieuPerso(ctx, {.CompteID = ana, .Alias = kTexte + std::to_string(i)}));
      ASSERT_TRUE(depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = kTexte + std::to_string(i)}));
    }
    espace = depot->CreerEspace(ctx, {.AnimateurID = ana, .Type = "cours", .Nom = "Salsa", .CodeInvitation = "CODEANA"})
                 .value()
                 .ID;
    espaceVide =
        depot->CreerEspace(ctx, {.AnimateurID = ana, .Type = "cours", .Nom = "Kizomba", .CodeInvitation = "CODEKIZ"})
            .value()
            .ID;
    for (const std::string& e : {espace, espaceVide}) { ASSERT_TRUE(depot->RejoindreEspace(ctx, e, ana, "animateur")); }
    // The lines below pick invitations by index and so count on getting them back in the order
    // given. Number 0 is left untouched, so the list shows null as well as filled values for its
    // two optional keys.
    const auto invitations = depot->CreerInvitations(ctx, espace,
                                                     {{"Durand", kTexte, "lea@exemple.fr"},
                                                      {"", "Béa", ""},
                                                      {"Martin", "Léo", "leo@exemple.fr"},
                                                      {"Petit", "Max", "max@exemple.fr"}})
                                 .value();
    // One used by bea (her initial shows), two on a ticket order found refunded (one question for both).
    ASSERT_TRUE(depot->UtiliserInvitation(ctx, invitations[1].ID, espace, bea, std::chrono::system_clock::now()));
    // A refund hangs on a chain that must be built in this order: the liaison, a paid order under
    // it, the order's link to invitations 2 and 3, then the refund. That last step makes the order
    // "remboursee" and sets its RelueLe to kRembourseLe, the two values invitationsEnArbre reads.
    const std::string liaison =
        depot->CreerLiaisonHelloAsso(ctx, {.CompteID = ana, .OrganizationSlug = "asso"}).value().ID;
    const std::string commande =
        depot->CreerCommandeVue(ctx, {.LiaisonID = liaison, .OrderID = "12345", .Etat = "payee"}).value().ID;
    ASSERT_TRUE(depot->RattacherInvitationsCommande(ctx, commande, {invitations[2].ID, invitations[3].ID}));
    ASSERT_TRUE(depot->EnregistrerRemboursement(ctx, commande, kRembourseLe));
  }

  // The space's invitations as the former loop built each one, keys in its order.
  json::value invitationsEnArbre(const std::string& id) {
    // EtatEffectif depends on the moment, and the server took its own while answering. The two
    // texts agree as long as no invitation changes state in between, which holds for invitations
    // created just before.
    const canal::Instant t = std::chrono::system_clock::now();
    const std::vector<canal::InvitationEspace> invitations = depot->InvitationsDeLEspace(ctx, id).value();
    json::array a;
    for (const canal::InvitationEspace& i : invitations) {
      json::object o;
      // Boost.JSON objects keep their keys in insertion order, and assigning to an existing key
      // leaves it in place. Setting null first therefore reserves this key's position, and the
      // loop fills it at the end if the order was refunded; utilisee_par_initiale works the same
      // way.
      o["billet_rembourse_le"] = nullptr;
      o["email"] = i.Email;
      o["emise_le"] = TempsRFC3339(i.EmiseLe);
      o["etat"] = i.EtatEffectif(t);
      o["expire_le"] = TempsRFC3339(i.ExpireLe);
      o["id"] = EncoderID(Domaine::InvitationEspace, i.ID);
      o["jeton"] = i.Jeton;
      o["nom"] = i.Nom;
      o["prenom"] = i.Prenom;
      o["utilisee_par_initiale"] = nullptr;
      if (!i.UtiliseePar.empty()) {
        o["utilisee_par_initiale"] = depot->CompteParID(ctx, i.UtiliseePar).value().value().InitialePublique;
      }
      if (!i.CommandeVueID.empty()) {
        const canal::CommandeVue c = depot->CommandeVueParID(ctx, i.CommandeVueID).value().value();
        // An order in another state, such as "payee", leaves the null set above.
        if (c.Etat == "remboursee") { o["billet_rembourse_le"] = TempsRFC3339(c.RelueLe); }
      }
      a.push_back(std::move(o));
    }
    return json::object{{"invitations", std::move(a)}};
  }

  std::function<json::value()> profsEnArbre(const std::string& compte) {
    return [this, compte] {
      // Reads the links of the whole account at once, as a map by prof, then joins them to each
      // prof. The trailing () runs the inner function on the spot, because its callables refer to
      // liens, which is gone when this lambda returns.
      const auto liens = depot->LiensDesProfsDuCompte(ctx, compte).value();
      return listeEnArbre("profs", [&] { return depot->ProfsDuCompte(ctx, compte); }, [&](const solo::Prof& p) {
        // A prof without an entry gets an empty vector. operator[] would not do, since liens is
        // const and the lookup must not add entries.
        auto l = liens.find(p.ID);
        return solo::ProfVueAvecLiens(p, l == liens.end() ? std::vector<solo::LienProf>{} : l->second);
      })();
    };
  }

  // Rebuilds the object key by key to slip "passages" in just before "statut". Since the
  // comparison is on text and keys keep their insertion order, adding it at the end would give a
  // different body.
  json::value seanceEnArbre(const std::string& id) {
    json::object vue = solo::VueSeance(depot->SeanceComposeeParID(ctx, id).value().value());
    json::object detail;
    for (auto& [cle, valeur] : vue) {
      if (cle == "statut") {
        detail["passages"] = solo::PassagesVues(depot->PassagesDeSeanceComposee(ctx, id).value());
      }
      detail[cle] = std::move(valeur);
    }
    return detail;
  }

  json::value playlistEnArbre(const std::string& id) {
    json::object vue = solo::VuePlaylist(depot->PlaylistParID(ctx, id).value().value());
    vue["pistes"] = solo::PistesVues(depot->PistesDePlaylist(ctx, id).value());
    return vue;
  }

  Serveur s{};
  plateforme::Routeur mux{};
  // Declared after the server's state and the router, so it is destroyed before them and no longer
  // serves their routes when they go.
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  std::string ana{}, bea{}, video{}, videoVide{}, playlist{}, playlistVide{}, composee{}, composeeVide{}, espace{},
      espaceVide{};
  std::vector<std::string> profs{};
};

TEST_P(ListesDuCompte, ChaqueListeEcriteLigneALigneEstLeTexteQueDonnaitLArbreEntier) {
  struct Cas {
    std::string nom;
    std::string compte;
    std::string methode, cible, corps{};
    // The former tree, read once the answer is given (a replacement's identifiers are new).
    std::function<json::value()> arbre;
    std::size_t auMoins = 0;  // rows the list must hold, so that the commas between them are compared
    std::vector<std::string> montre{};  // what the fixture must make the answer show
  };
  // The parameter hides the fixture's member of the same name. The inner lambda copies it, so the
  // function can still be called once this helper has returned.
  auto marqueurs = [&](const std::string& video) {
    return listeEnArbre("marqueurs", [this, video] { return depot->MarqueursDeVideo(ctx, video); }, solo::MarqueurVue);
  };
  // Turns a store method into a read of ana's list: de(&Depot::CartesDuCompte) gives a callable
  // that runs CartesDuCompte(ctx, ana). The method pointer is copied because the callable outlives
  // this one.
  auto de = [&](auto lire) { return [this, lire] { return (depot->*lire)(ctx, ana); }; };
  // Paths carry encoded identifiers while the store works on its own, so each one passes through
  // EncoderID with the domain of its kind.
  const std::string v = "/v0/videos/" + EncoderID(Domaine::Video, video);
  const std::string p = "/v0/playlists/" + EncoderID(Domaine::Playlist, playlist);
  const std::string sc = "/v0/seances-composees/" + EncoderID(Domaine::SeanceComposee, composee);
  // The rows run in order on one store, and a PUT changes what later rows find. "marqueurs" needs
  // 3 rows and must come before its replacement, which leaves 2; "pistes" likewise goes from 3 to
  // 2.
  const std::vector<Cas> cas{
      {"profs", ana, "GET", "/v0/profs", "", profsEnArbre(ana), 2},
      {"profs vides", bea, "GET", "/v0/profs", "", profsEnArbre(bea)},
      {"invitations", ana, "GET", "/v0/espaces/" + EncoderID(Domaine::Espace, espace) + "/invitations", "",
       [&] { return invitationsEnArbre(espace); }, 4,
       {"\"billet_rembourse_le\":\"" + TempsRFC3339(kRembourseLe) + "\"",
        "\"utilisee_par_initiale\":\"" + depot->CompteParID(ctx, bea).value().value().InitialePublique + "\""}},
      {"invitations vides", ana, "GET", "/v0/espaces/" + EncoderID(Domaine::Espace, espaceVide) + "/invitations", "",
       [&] { return invitationsEnArbre(espaceVide); }},
      {"marqueurs", ana, "GET", v + "/marqueurs", "", marqueurs(video), 3},
      {"marqueurs vides", ana, "GET", "/v0/videos/" + EncoderID(Domaine::Video, videoVide) + "/marqueurs", "",
       marqueurs(videoVide)},
      {"marqueurs remplacés", ana, "PUT", v + "/marqueurs",
       R"({"marqueurs":[{"t":2.5,"a":2.5,"b":4,"label":"<i>\"x\"</i>","difficulte":2,"genre":"g"},{"t":0.3}]})",
       marqueurs(video), 2},
      {"pistes", ana, "GET", p, "", [&] { return playlistEnArbre(playlist); }, 3},
      {"playlist sans piste", ana, "GET", "/v0/playlists/" + EncoderID(Domaine::Playlist, playlistVide), "",
       [&] { return playlistEnArbre(playlistVide); }},
      {"pistes remplacées", ana, "PUT", p + "/pistes",
       R"({"pistes":[{"titre":"<a>é\n","reference":"https://x.fr/?q=&"},{"titre":"z"}]})",
       listeEnArbre("pistes", [&] { return depot->PistesDePlaylist(ctx, playlist); }, solo::VuePiste), 2},
      {"passages", ana, "GET", sc, "", [&] { return seanceEnArbre(composee); }, 2},
      {"séance sans passage", ana, "GET", "/v0/seances-composees/" + EncoderID(Domaine::SeanceComposee, composeeVide),
       "", [&] { return seanceEnArbre(composeeVide); }},
      {"passages remplacés", ana, "PUT", sc + "/passages",
       R"({"passages":[{"video_ref":"r","video_titre":"<t>","t_debut":0.25,"t_fin":1e3,"en_ligne":true},)"
       R"({"video_ref":"s","intention":"\"é\""}]})",
       listeEnArbre("passages", [&] { return depot->PassagesDeSeanceComposee(ctx, composee); }, solo::VuePassage), 2},
      // The lists the shared list writer already wrote row by row, through the same path.
      {"cartes", ana, "GET", "/v0/cartes", "", listeEnArbre("cartes", de(&Depot::CartesDuCompte), solo::CarteVue), 2},
      {"cartes vides", bea, "GET", "/v0/cartes", "",
       listeEnArbre("cartes", [&] { return depot->CartesDuCompte(ctx, bea); }, solo::CarteVue)},
      {"entraînements", ana, "GET", "/v0/entrainements", "",
       listeEnArbre("entrainements", de(&Depot::EntrainementsDuCompte), solo::EntrainementVue), 2},
      {"playlists", ana, "GET", "/v0/playlists", "",
       listeEnArbre("playlists", de(&Depot::PlaylistsDuCompte), solo::VuePlaylist), 2},
      {"séances composées", ana, "GET", "/v0/seances-composees", "",
       listeEnArbre("seances_composees", de(&Depot::SeancesComposeesDuCompte), solo::VueSeance), 2},
      {"lieux personnels", ana, "GET", "/v0/lieux-perso", "",
       listeEnArbre("lieux", de(&Depot::LieuxPersoDuCompte), solo::LieuPersoVue), 2},
      {"événements", ana, "GET", "/v0/evenements", "",
       listeEnArbre("evenements", de(&Depot::EvenementsDuCompte), solo::EvenementVue), 2},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = Connecter(c.compte).Envoyer(c.methode, c.cible, c.corps);
    ASSERT_EQ(r.Statut, 200) << c.nom << " : " << r.Corps;
    EXPECT_EQ(r.EnTete("Content-Type"), "application/json; charset=utf-8") << c.nom;
    const json::value arbre = c.arbre();
    // Compares text and not parsed values, so key order, escapes, number formats and the final
    // newline count too.
    EXPECT_EQ(r.Corps, EncoderJSON(arbre) + "\n") << c.nom;
    for (const std::string& m : c.montre) { EXPECT_NE(r.Corps.find(m), std::string::npos) << c.nom << " : " << m; }
    // The list itself, wherever it sits in the answer, holds the rows the case was built with.
    for (const auto& [cle, valeur] : arbre.as_object()) {
      // Counts rows in the expected tree, which stands for the answer once the texts match.
      // Without this minimum, two empty lists would agree and the case would prove nothing about
      // the commas; the empty cases leave it at 0.
      if (valeur.is_array()) { EXPECT_GE(valeur.as_array().size(), c.auMoins) << c.nom << " : " << cle; }
    }
  }
}

// Lists longer than a page (by their count, by their bytes, a record's keys around one), pulled by the
// listener a page at a time: still byte for byte the whole list's text.
TEST_P(ListesDuCompte, UneListeDePlusieursPagesEstLeTexteDeLaListeEntiere) {
  // These 600 cards join the two that Peupler created, hence the 602 expected below.
  std::vector<solo::CarteImportee> cartes;
  for (int i = 0; i < 600; ++i) {
    // The index varies the fields so that neighbouring rows differ. For i = 7: T is 1.75, the
    // label is empty, the difficulty is 2, the box 4 and the revisions 2.
    cartes.push_back({.VideoRef = kTexte + std::to_string(i),
                      .T = 0.25 * i,
                      .Label = i % 2 ? "" : kTexte,
                      .Difficulte = 1 + i % 3,
                      .Boite = 1 + i % 4,
                      .Statut = "en_cours",
                      .NbRevisions = i % 5});
  }
  ASSERT_TRUE(depot->ImporterCartes(ctx, ana, cartes));
  // A kilobyte of intention each: 500 of them pass a page's bytes.
  std::vector<solo::PassageCompose> passages;
  for (int i = 0; i < 500; ++i) {
    // The reference, the start time and the order follow i, and the letter filling the intention
    // changes from one row to the next ("a" for 0, "b" for 1, "a" again for 26). A row lost,
    // repeated or swapped where two pages meet would therefore change the text.
    passages.push_back({.VideoRef = "r" + std::to_string(i),
                        .VideoTitre = kTexte,
                        .TDebut = 0.5 * i,
                        .Intention = std::string(1000, static_cast<char>('a' + i % 26)),
                        .Ordre = i});
  }
  // Replaces the two passages from Peupler instead of adding to them, so exactly 500 remain.
  ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, composee, passages));
  json::array remplacants;
  for (int i = 0; i < 300; ++i) {
    // Gives two keys only and leaves the others to the route's defaults; the expected tree shows
    // them as they were stored.
    remplacants.push_back(json::object{{"video_ref", "v" + std::to_string(i)}, {"label", kTexte}});
  }
  const std::string sc = "/v0/seances-composees/" + EncoderID(Domaine::SeanceComposee, composee);
  struct Cas {
    std::string nom, methode, cible, corps;
    std::function<json::value()> arbre;
    std::size_t lignes;
  };
  // Order matters here as well: the last row replaces the 500 passages that the second one reads,
  // and leaves 300.
  const std::vector<Cas> cas{
      {"cartes", "GET", "/v0/cartes", "",
       listeEnArbre(
           "cartes", [&] { return depot->CartesDuCompte(ctx, ana); }, solo::CarteVue),
       602},
      {"passages", "GET", sc, "", [&] { return seanceEnArbre(composee); }, 500},
      {"passages remplacés", "PUT", sc + "/passages", EncoderJSON(json::object{{"passages", remplacants}}),
       listeEnArbre(
           "passages", [&] { return depot->PassagesDeSeanceComposee(ctx, composee); }, solo::VuePassage),
       300},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = Connecter(ana).Envoyer(c.methode, c.cible, c.corps);
    // Cuts the body to 300 characters, to keep a failure message readable.
    ASSERT_EQ(r.Statut, 200) << c.nom << " : " << r.Corps.substr(0, 300);
    const json::value arbre = c.arbre();
    // Uses EXPECT_TRUE on the comparison because EXPECT_EQ would print both bodies on a mismatch,
    // hundreds of kilobytes each for the passages.
    EXPECT_TRUE(r.Corps == EncoderJSON(arbre) + "\n") << c.nom;
    // The count is exact here, not a minimum. The two passages cases share one key, so any name
    // other than "cartes" looks there, and at() throws if the key is absent.
    EXPECT_EQ(arbre.as_object().at(c.nom == "cartes" ? "cartes" : "passages").as_array().size(), c.lignes) << c.nom;
  }
}

// Runs each test once per kind of store, which holds both implementations to the same text.
// NomDeSorte names the instances.
INSTANTIATE_TEST_SUITE_P(Racines, ListesDuCompte, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
