// The bounds on stored texts, route family by route family, through the whole route table on both
// roots: each bounded field is accepted at its bound and stored whole, and one code point more is
// refused with the field's name and bound while the store keeps what it had. The texts are made of
// multi-byte characters, so that a count in bytes would refuse the accepted ones.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/identite/conditions.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "racine/config.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Refusals are compared with this text byte for byte, so both the wording and the newline after
// the JSON object count.
std::string erreur(std::string_view message) { return EncoderJSON(json::object{{"error", message}}) + "\n"; }
std::string texteJSON(const json::value& v) { return EncoderJSON(v); }

// n code points, lower case, without surrounding white space; k sets the first one, so that two
// texts of one family never collide on a unique name. Two, three and four bytes each.
std::string texte(std::size_t n, int k) {
  // The index starts at 1, so the cycle opens on "ß": texte(5, 0) is "aß€💃é", 5 code points in 12
  // bytes. At n = 200 the text takes 549 bytes, so a bound counted in bytes would already refuse
  // it.
  static constexpr std::string_view suite[] = {"é", "ß", "€", "💃"};
  // The first letter repeats every 26 values of k: with the same n, k = 0 and k = 26 give the same
  // text, so one test must stay under that many checks of one length. The letter is there whatever
  // n is, so n must be at least 1.
  std::string s(1, static_cast<char>('a' + k % 26));
  for (std::size_t i = 1; i < n; ++i) { s += suite[i % 4]; }
  return s;
}

// A field and its bound, counted in code points. The field name is both the key handed to the
// route's body builder and the start of the expected refusal, so it must be spelled as the API
// spells it.
struct Borne {
  std::string champ;  // as the refusal names it
  std::size_t max = 0;
  bool montre = true;  // the stored text is shown as sent by the read of the family
};

// One route that stores text: its body with one field set, and what a read of the family shows.
struct Route {
  std::string methode, cible;
  // Called twice a bound, first with the text that fits, then with the one too long. It alone
  // decides where the field goes, which may be inside a nested object or a list.
  std::function<std::string(const std::string& champ, const std::string& valeur)> corps;
  // Returns the raw body of a read. Two results are compared as strings, so the read must give the
  // same bytes as long as the store has not changed.
  std::function<std::string()> etat;
  std::function<void(const ReponseHTTP&)> apres{};  // after each accepted request
};

// Runs each check over HTTP against a started server, signed in as a member who may use the
// ordinary routes. Tests describe a route and its bounds, and Verifier does the sending and
// comparing; administrator routes pass their own browser instead of the default one.
class BornesTexteHTTP : public soutien::RacineHTTP {
 protected:
  // The order matters: the base prepares the store, the administrator address is set before the
  // server starts, and the member must exist before a browser can be connected under its ID.
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal assertion in the base only returns from the base's own function; without this test
    // the lines below would run on a fixture that is not ready.
    if (HasFatalFailure()) { return; }
    s.adminEmails = adminEmailsDepuisEnv("admin@exemple.fr");
    Demarrer();
    ana = Membre("ana@exemple.fr", "Ana");
    nav = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
  }
  // Creates an account, then marks its phone verified and the current conditions accepted,
  // straight in the store. The value returned is the one made by Creer, not read again after those
  // two marks.
  Compte Membre(std::string email, std::string prenom) {
    Compte c = Creer(std::move(email), std::move(prenom), true);
    EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, c.ID));
    EXPECT_TRUE(depot->AccepterConditions(ctx, c.ID, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    return c;
  }
  // A status other than 200 is recorded as a failure but does not stop the test; the body is
  // returned anyway, so a comparison made on it may fail in turn.
  std::string lire(Navigateur& n, const std::string& cible) {
    auto r = n.Envoyer("GET", cible);
    EXPECT_EQ(r.Statut, 200) << cible << " " << r.Corps;
    return r.Corps;
  }
  std::string lire(const std::string& cible) { return lire(*nav, cible); }
  // Posts a body and gives back the "id" of the answer, or an empty string if the answer is not a
  // JSON object holding one. Callers put the result into a path without testing it, so a failed
  // creation also shows in the requests that follow.
  std::string creer(const std::string& cible, const json::object& corps, Navigateur* n = nullptr) {
    auto r = (n ? *n : *nav).Envoyer("POST", cible, texteJSON(corps));
    EXPECT_TRUE(r.Statut == 201 || r.Statut == 200) << cible << " " << r.Corps;
    // With an error code, a body that is not JSON gives the empty string below instead of an
    // exception.
    boost::system::error_code ec;
    auto v = json::parse(r.Corps, ec);
    return !ec && v.is_object() && v.as_object().contains("id") ? std::string(v.at("id").as_string()) : std::string();
  }

  // Every bound of the route: the text at its bound is accepted and stored whole, one code point
  // more is refused and leaves the store as it was.
  void Verifier(const Route& route, const std::vector<Borne>& bornes, Navigateur* n = nullptr) {
    // Without a browser of its own, a check runs as the member made in SetUp.
    Navigateur& qui = n ? *n : *nav;
    for (const Borne& b : bornes) {
      SCOPED_TRACE(route.methode + " " + route.cible + " " + b.champ);
      // The counter moves on for each bound, so the first letter changes from one to the next, and
      // a later search cannot be satisfied by a text of the same length stored earlier.
      const std::string juste = texte(b.max, k_++);
      auto r = qui.Envoyer(route.methode, route.cible, route.corps(b.champ, juste));
      EXPECT_TRUE(r.Statut >= 200 && r.Statut < 300) << r.Statut << " " << r.Corps;
      // A field that is not shown as sent skips only this search; the status, the refusal and the
      // unchanged state are still checked for it.
      if (b.montre) { EXPECT_NE(route.etat().find(juste), std::string::npos); }
      if (route.apres) { route.apres(r); }
      // Taken after the follow-up action, which may itself change what the read shows; taken
      // before it, the last comparison would fail with no fault in the refusal.
      const std::string avant = route.etat();
      // One more character of two bytes: for a bound of 80 this sends 81 code points, the smallest
      // excess there is.
      auto refus = qui.Envoyer(route.methode, route.cible, route.corps(b.champ, juste + "ü"));
      EXPECT_EQ(refus.Statut, 400) << refus.Corps;
      // For the field "nom" bounded at 200, the message must read "nom : 200 caractères au plus".
      EXPECT_EQ(refus.Corps, erreur(fmt::format("{} : {} caractères au plus", b.champ, b.max)));
      // The whole read is compared, not just the field, so a refused request that still added a
      // row or changed a neighbouring field is caught.
      EXPECT_EQ(route.etat(), avant);
    }
  }

  // A body of defaults with the field set.
  static std::function<std::string(const std::string&, const std::string&)> Avec(json::object defauts) {
    // The defaults are captured by copy, since the function returned outlives the argument.
    return [defauts](const std::string& champ, const std::string& valeur) {
      // A fresh copy for each call: a field set for one bound must not remain in the body sent for
      // the next.
      json::object o = defauts;
      // Replaces the default of that name or adds the field. With empty defaults the body holds
      // this one field alone, which is what the PATCH checks send.
      o[champ] = valeur;
      return texteJSON(o);
    };
  }

  Compte ana{};
  std::unique_ptr<Navigateur> nav{};
  int k_ = 0;  // across every check of a test: no two accepted texts are alike
};

TEST_P(BornesTexteHTTP, LieuxCommunautaires) {
  Verifier({.methode = "POST",
            .cible = "/v0/lieux",
            .corps = Avec({{"type", "public"}, {"nom", "Quai"}, {"quartier", "Vaise"}}),
            .etat = [this] { return lire("/v0/lieux"); }},
           {{"nom", 200}, {"quartier", 80}, {"adresse_exacte", 300}, {"sol", 80}, {"surface", 80}});
  // Counted once trimmed: surrounding white space does not count.
  auto r = nav->Envoyer("POST", "/v0/lieux",
                        texteJSON(json::object{{"type", "public"}, {"nom", "  " + texte(200, 3) + "\n "},
                                               {"quartier", "Vaise"}}));
  // The name goes out as 204 code points, two spaces before and a space, a newline and a space
  // less one after the text would make 203; what counts is that only the 200 inside are measured.
  EXPECT_EQ(r.Statut, 201) << r.Corps;
}

TEST_P(BornesTexteHTTP, AnnoncesEtLeursCreneaux) {
  // The video and the zone are made directly in the store, so their identifiers must be encoded
  // for their domain before they can stand in a request body.
  const std::string video =
      EncoderID(Domaine::Video, depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "rueda", .Source = "fichier"})
                                    .value()
                                    .ID);
  const std::string zone = EncoderID(Domaine::Zone, depot->CreerZone(ctx, {.Nom = "Presqu'île"}).value().ID);
  // Whole seconds, three days ahead, so that the slots lie in the future for the whole test.
  const auto debut =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(72);
  // Slots one hour apart, hence all distinct: creneaux(20) runs from 72 to 91 hours ahead.
  auto creneaux = [&](int n) {
    json::array a;
    for (int i = 0; i < n; ++i) { a.push_back(json::object{{"debut", TempsRFC3339(debut + std::chrono::hours(i))}}); }
    return a;
  };
  const json::object publication{{"video_id", video},  {"declaration_contexte", "cours du jeudi"},
                                 {"danse", "salsa"},   {"ambiance", "on_decouvre_ensemble"},
                                 {"zone_id", zone},    {"creneaux", creneaux(1)}};
  auto miennes = [this] { return lire("/v0/annonces/miennes"); };
  // Three active announcements at most: each accepted one is cancelled at once.
  auto annuler = [this](const ReponseHTTP& r) {
    // This runs on whatever answer came back. If the publication was refused, its body has no "id"
    // and at() throws, which ends the test here.
    const std::string id(json::parse(r.Corps).at("id").as_string());
    EXPECT_EQ(nav->Envoyer("POST", "/v0/annonces/" + id + "/annuler").Statut, 200);
  };
  Verifier({.methode = "POST", .cible = "/v0/annonces", .corps = Avec(publication), .etat = miennes, .apres = annuler},
           {{"declaration_contexte", 2000, false}, {"danse", 80}, {"niveau_vise", 80}});

  // Twenty slots are accepted, the twenty-first refused, on publication and on correction.
  json::object vingt = publication;
  vingt["creneaux"] = creneaux(20);
  auto r = nav->Envoyer("POST", "/v0/annonces", texteJSON(vingt));
  // Fatal, because the identifier read next is needed by the corrections below.
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string id(json::parse(r.Corps).at("id").as_string());
  EXPECT_EQ(json::parse(r.Corps).at("creneaux").as_array().size(), 20u);
  // One snapshot serves both refusals that follow: neither the publication nor the correction with
  // 21 slots may alter it.
  const std::string avant = miennes();
  json::object vingtEtUn = publication;
  vingtEtUn["creneaux"] = creneaux(21);
  r = nav->Envoyer("POST", "/v0/annonces", texteJSON(vingtEtUn));
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(r.Corps, erreur("creneaux : 20 créneaux au plus"));
  r = nav->Envoyer("PATCH", "/v0/annonces/" + id, texteJSON(json::object{{"creneaux", creneaux(21)}}));
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(r.Corps, erreur("creneaux : 20 créneaux au plus"));
  EXPECT_EQ(miennes(), avant);

  // A correction adds no announcement, so nothing has to be cancelled between bounds.
  Verifier({.methode = "PATCH", .cible = "/v0/annonces/" + id, .corps = Avec({}), .etat = miennes},
           {{"niveau_vise", 80}});
}

TEST_P(BornesTexteHTTP, EspacesEtInvitations) {
  Verifier({.methode = "POST",
            .cible = "/v0/espaces",
            .corps = Avec({{"type", "cours"}, {"nom", "Jeudi"}}),
            .etat = [this] { return lire("/v0/espaces"); }},
           {{"nom", 200}, {"danse", 80}, {"niveau", 80}, {"saison", 80}});
  // The invitations need an existing space in their path; this one is separate from those the
  // bounds above created.
  const std::string espace = creer("/v0/espaces", {{"type", "cours"}, {"nom", "Mardi"}});
  Verifier({.methode = "POST",
            .cible = "/v0/espaces/" + espace + "/invitations",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // The default name keeps the line valid when another field is under test. The
                  // text sent as "email" has no "@", so this route is expected to store it as
                  // plain text.
                  json::object ligne{{"nom", "Martin"}};
                  ligne[champ] = valeur;
                  return texteJSON(json::object{{"invitations", json::array{ligne}}});
                },
            .etat = [this, espace] { return lire("/v0/espaces/" + espace + "/invitations"); }},
           {{"nom", 200}, {"prenom", 200}, {"email", 300}});
}

TEST_P(BornesTexteHTTP, VideosEtMarqueurs) {
  auto videos = [this] { return lire("/v0/videos"); };
  Verifier({.methode = "POST",
            .cible = "/v0/videos",
            .corps = Avec({{"titre", "rueda"}, {"source", "fichier"}}),
            .etat = videos},
           {{"titre", 200}, {"reference_externe", 300}, {"ref_locale", 300}, {"danse", 80}});
  const std::string id = creer("/v0/videos", {{"titre", "cumbia"}, {"source", "fichier"}});
  Verifier({.methode = "PATCH", .cible = "/v0/videos/" + id, .corps = Avec({}), .etat = videos},
           {{"titre", 200}, {"danse", 80}, {"ref_locale", 300}});
  Verifier({.methode = "PUT",
            .cible = "/v0/videos/" + id + "/marqueurs",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // The field is set on the second marker, behind one that has only a time, so a
                  // check that looked at the first element alone would let the long text through.
                  json::object m{{"t", 1.5}, {"label", "passe"}};
                  m[champ] = valeur;
                  return texteJSON(json::object{{"marqueurs", json::array{json::object{{"t", 0.5}}, m}}});
                },
            .etat = [this, id] { return lire("/v0/videos/" + id + "/marqueurs"); }},
           {{"label", 200}, {"genre", 80}});
  Verifier({.methode = "PUT",
            .cible = "/v0/videos/" + id + "/qualification",
            .corps =
                [](const std::string&, const std::string& valeur) {
                  // The field name is ignored because the list holds bare strings. The tested one
                  // comes second, and the refusal must still name "etiquettes".
                  return texteJSON(json::object{{"etiquettes", json::array{"lente", valeur}}});
                },
            .etat = [this, id] { return lire("/v0/videos/" + id + "/qualification"); }},
           {{"etiquettes", 80}});
}

TEST_P(BornesTexteHTTP, CarnetsDeProfsDeLieuxEtDEvenements) {
  struct Carnet {
    std::string cible, champ;
  };
  // The three routes differ only by path and by the name of their text field, so one body covers
  // creation, then correction of an entry made for it.
  for (const Carnet& c : {Carnet{"/v0/profs", "nom"}, Carnet{"/v0/lieux-perso", "alias"},
                          Carnet{"/v0/evenements", "nom"}}) {
    auto etat = [this, c] { return lire(c.cible); };
    Verifier({.methode = "POST", .cible = c.cible, .corps = Avec({}), .etat = etat}, {{c.champ, 200}});
    const std::string id = creer(c.cible, {{c.champ, "zzz"}});
    Verifier({.methode = "PATCH", .cible = c.cible + "/" + id, .corps = Avec({}), .etat = etat}, {{c.champ, 200}});
  }
}

TEST_P(BornesTexteHTTP, CartesEntrainementsPlaylistsEtSeancesComposees) {
  auto cartes = [this] { return lire("/v0/cartes"); };
  Verifier({.methode = "POST", .cible = "/v0/cartes", .corps = Avec({{"video_ref", "v1"}}), .etat = cartes},
           {{"video_ref", 300}, {"label", 200}});
  Verifier({.methode = "POST",
            .cible = "/v0/cartes/import",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // An imported card carries its progress as well; these defaults make the entry
                  // complete, so that only the tested text can cause a refusal.
                  json::object e{{"video_ref", "v2"}, {"t", 3}, {"boite", 1}, {"statut", "en_cours"}};
                  e[champ] = valeur;
                  return texteJSON(json::object{{"cartes", json::array{e}}});
                },
            .etat = cartes},
           {{"video_ref", 300}, {"label", 200}});
  Verifier({.methode = "POST",
            .cible = "/v0/entrainements",
            .corps = Avec({}),
            .etat = [this] { return lire("/v0/entrainements"); }},
           {{"nom", 200}});
  Verifier({.methode = "POST", .cible = "/v0/playlists", .corps = Avec({}), .etat = [this] {
              return lire("/v0/playlists");
            }},
           {{"nom", 200}});
  const std::string playlist = creer("/v0/playlists", {{"nom", "lentes"}});
  Verifier({.methode = "PUT",
            .cible = "/v0/playlists/" + playlist + "/pistes",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // The title stays present while "reference" is tested, and is replaced when it
                  // is the field under test.
                  json::object p{{"titre", "Oye"}};
                  p[champ] = valeur;
                  return texteJSON(json::object{{"pistes", json::array{p}}});
                },
            .etat = [this, playlist] { return lire("/v0/playlists/" + playlist); }},
           {{"titre", 200}, {"reference", 300}});
  // The list of sessions is the read for creation and renaming; the passages further down are read
  // through the session itself.
  auto seances = [this] { return lire("/v0/seances-composees"); };
  Verifier({.methode = "POST", .cible = "/v0/seances-composees", .corps = Avec({}), .etat = seances}, {{"nom", 200}});
  const std::string seance = creer("/v0/seances-composees", {{"nom", "jeudi"}});
  Verifier({.methode = "PUT", .cible = "/v0/seances-composees/" + seance, .corps = Avec({}), .etat = seances},
           {{"nom", 200}});
  Verifier({.methode = "PUT",
            .cible = "/v0/seances-composees/" + seance + "/passages",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // The bound of 10000 on "intention" makes the largest text here, 27499 bytes at
                  // its bound, so a limit on request size below that would break this check.
                  json::object p{{"video_ref", "v1"}, {"t_debut", 1}, {"t_fin", 2}};
                  p[champ] = valeur;
                  return texteJSON(json::object{{"passages", json::array{p}}});
                },
            .etat = [this, seance] { return lire("/v0/seances-composees/" + seance); }},
           {{"video_ref", 300}, {"video_titre", 200}, {"label", 200}, {"intention", 10000}});
}

TEST_P(BornesTexteHTTP, Profil) {
  Verifier({.methode = "PUT",
            .cible = "/v0/profil",
            .corps =
                [](const std::string& champ, const std::string& valeur) {
                  // The refusals name fields flatly while the body nests them, so each name is
                  // sent to the object that holds it; the other parts keep their defaults and stay
                  // valid.
                  json::object o{{"presentation", "bonjour"}};
                  json::object zone{{"libelle", "travail"}, {"quartier", "Vaise"}};
                  json::object danse{{"danse", "salsa"}, {"niveau", "debutant"}};
                  json::array materiel{"enceinte"};
                  if (champ == "libelle" || champ == "quartier") { zone[champ] = valeur; }
                  if (champ == "danse" || champ == "ecoles") { danse[champ] = valeur; }
                  // Appended after a valid item, so the bound has to hold beyond the first element
                  // of the list.
                  if (champ == "materiel") { materiel.push_back(json::value(valeur)); }
                  if (champ == "presentation" || champ == "genre") { o[champ] = valeur; }
                  // The parts are copied into the body here, so any change to them must come
                  // before this line.
                  o["zones"] = json::array{zone};
                  o["danses"] = json::array{danse};
                  o["materiel"] = materiel;
                  return texteJSON(o);
                },
            .etat = [this] { return lire("/v0/profil"); }},
           {{"presentation", 2000},
            {"genre", 80},
            {"libelle", 80},
            {"quartier", 80},
            {"danse", 80},
            {"ecoles", 200},
            {"materiel", 80}});
}

TEST_P(BornesTexteHTTP, RoutesDesAdministrateurs) {
  // The address must be the one given to the server in SetUp; that is what makes this account an
  // administrator.
  const Compte admin = Creer("admin@exemple.fr", "Adèle", true);
  Navigateur navAdmin = ConnecterDirectement(admin.ID);
  // The read goes through the administrator's browser too, captured by reference: it is a local
  // that must outlive each check using this function.
  auto danses = [this, &navAdmin] { return lire(navAdmin, "/v0/admin/danses"); };
  // The value is stored as its recall key, not as typed: only its label is shown whole. A family
  // must name a promoted dance, so its bound is not reached here.
  Verifier({.methode = "POST", .cible = "/v0/admin/danses/promouvoir", .corps = Avec({{"valeur", "kizomba"}}),
            .etat = danses},
           {{"valeur", 80, false}, {"libelle", 80}}, &navAdmin);
  Verifier({.methode = "POST", .cible = "/v0/admin/danses/ecarter", .corps = Avec({{"valeur", "zouk"}, {"motif", "x"}}),
            .etat = danses},
           {{"valeur", 80, false}, {"motif", 2000}}, &navAdmin);
  Verifier({.methode = "POST",
            .cible = "/v0/admin/glossaire/termes",
            .corps = Avec({{"terme", "dile que no"}}),
            .etat = [this, &navAdmin] { return lire(navAdmin, "/v0/admin/glossaire"); }},
           {{"terme", 200}, {"danse", 80}}, &navAdmin);
  Verifier({.methode = "POST",
            .cible = "/v0/admin/acces-complet",
            .corps = Avec({{"email", "prof@exemple.fr"}, {"motif", "stage"}}),
            .etat = [this, &navAdmin] { return lire(navAdmin, "/v0/admin/acces-complet"); }},
           {{"email", 300}, {"motif", 2000}}, &navAdmin);
}

// Each test runs once per store. The suffix comes from the parameter's name, and GoogleTest needs
// these to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Racines, BornesTexteHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
