// The glossary's routes through the whole route table over real sockets, on both roots: the exact
// answers before and after publications, every refusal, and publications sent together.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <barrier>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/commun/glossaire.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "tests/commun/administration_http.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Drives the glossary over HTTP and compares status and body with exact strings, then reads the
// repository directly to confirm what was stored or left alone. Edits and publications go through
// the signed-in administrator's browser, while lire() opens a fresh browser without a session for
// each public read. A term normally passes through terme(), which yields its public identifier,
// then basculer() and publier(), before the public routes are read. Expected bodies are built from
// stored instants, since the server chooses the times.
class GlossaireHTTP : public soutien::AdministrationHTTP {
 protected:
  ReponseHTTP ajouter(const std::string& corps) {
    return navAdmin->Envoyer("POST", "/v0/admin/glossaire/termes", corps);
  }
  // The public identifier of the new term.
  std::string terme(const std::string& t, const std::string& danse = "") {
    // Serialized by the library so that accents and quotes in a term cannot break the body.
    ReponseHTTP r = ajouter(json::serialize(json::object{{"terme", t}, {"danse", danse}}));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // at() throws if the answer has no id, so a refusal ends the test here.
    return std::string(json::parse(r.Corps).at("id").as_string());
  }
  // The identifier goes into the path untouched, which lets a test send malformed ones; sens is
  // the last segment, "activer" or "desactiver".
  ReponseHTTP basculer(const std::string& id, const std::string& sens) {
    return navAdmin->Envoyer("POST", "/v0/admin/glossaire/termes/" + id + "/" + sens);
  }
  ReponseHTTP publier() { return navAdmin->Envoyer("POST", "/v0/admin/glossaire/publier"); }
  ReponseHTTP lire(const std::string& chemin) { return NouveauNavigateur().Envoyer("GET", chemin); }
  // Doubled braces are fmt's escape for literal ones, and the keys stand in alphabetical order as
  // the server writes them. No newline is added, because the view is also nested inside the
  // administrators' list.
  std::string vuePublication(const commun::VersionGlossaire& v) {
    return fmt::format(R"({{"nb_termes":{},"numero":{},"publie_le":"{}","publie_par":"{}"}})", v.NbTermes, v.Numero,
                       TempsRFC3339(v.PublieLe), v.PubliePar);
  }
};

TEST_P(GlossaireHTTP, AvantToutePublicationLeGlossaireEstVideEnVersionZero) {
  terme("Sombrero");  // the working list is never public
  ReponseHTTP g = lire("/v0/glossaire");
  EXPECT_EQ(g.Statut, 200);
  // The newline is a separate literal joined to the raw string, where a backslash sequence would
  // stay as two characters.
  EXPECT_EQ(g.Corps, R"({"termes":[],"version":0})""\n");
  ReponseHTTP v = lire("/v0/glossaire/version");
  EXPECT_EQ(v.Statut, 200);
  EXPECT_EQ(v.Corps, R"({"version":0})""\n");
}

TEST_P(GlossaireHTTP, SeulUnAdministrateurEditeEtPublie) {
  // The term exists, so a refusal on its routes comes from the caller's rights and not from an
  // unknown identifier.
  const std::string id = terme("abanico");
  Navigateur membre = ConnecterDirectement(Creer("ana@exemple.fr", "Ana", true).ID), anonyme = NouveauNavigateur();
  for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/v0/admin/glossaire"},
           {"POST", "/v0/admin/glossaire/termes"},
           {"POST", "/v0/admin/glossaire/termes/" + id + "/desactiver"},
           {"POST", "/v0/admin/glossaire/termes/" + id + "/activer"},
           {"POST", "/v0/admin/glossaire/publier"}}) {
    // The body would be valid for adding a term, so if the guard let it through the list would
    // grow and the count below would change.
    ReponseHTTP r = membre.Envoyer(methode, chemin, R"({"terme":"enchufla"})");
    EXPECT_EQ(r.Statut, 403) << chemin;
    EXPECT_EQ(r.Corps, erreur("accès réservé à l'administration")) << chemin;
    EXPECT_EQ(anonyme.Envoyer(methode, chemin, R"({"terme":"enchufla"})").Corps, erreur("non connecté")) << chemin;
  }
  // Still the one term added by the administrator and no version: the refused requests wrote
  // nothing.
  EXPECT_EQ(depot->TermesGlossaire(ctx).value().size(), 1u);
  EXPECT_TRUE(depot->VersionsGlossaire(ctx).value().empty());
}

TEST_P(GlossaireHTTP, UnTermeAjouteGardeSaGraphieEtPrendUneDanseEnMinuscules) {
  // Both fields arrive padded with spaces. The term is trimmed but keeps its capitals, while the
  // dance is trimmed and lowercased: "  Salsa  " becomes "salsa".
  ReponseHTTP r = ajouter(R"({"terme":"  Dile Que No ","danse":"  Salsa  "})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const auto stocke = depot->TermesGlossaire(ctx).value().at(0);
  // The answer carries the encoded public identifier, never the raw one the repository holds.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"actif":true,"cree_le":"{}","danse":"salsa","id":"{}","terme":"Dile Que No"}})",
                                 TempsRFC3339(stocke.CreeLe), EncoderID(Domaine::Terme, stocke.ID)) + "\n");
  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  // An empty body, broken JSON, a missing or blank term and a term of the wrong type all get the
  // same 400. The last two rows differ from the stored "Dile Que No" in case, and one in outer
  // spaces too, so trimming must come before the duplicate test.
  const std::vector<Cas> cas{
      {"", 400, "terme requis"},
      {"{", 400, "terme requis"},
      {R"({"danse":"salsa"})", 400, "terme requis"},
      {R"({"terme":"   "})", 400, "terme requis"},
      {R"({"terme":["x"]})", 400, "terme requis"},
      {R"({"terme":"dile que no"})", 409, "ce terme est déjà au glossaire"},
      {R"({"terme":" DILE QUE NO "})", 409, "ce terme est déjà au glossaire"},
  };
  for (const Cas& c : cas) {
    ReponseHTTP e = ajouter(c.corps);
    EXPECT_EQ(e.Statut, c.statut) << c.corps;
    EXPECT_EQ(e.Corps, erreur(c.message)) << c.corps;
  }
  // Switched off, the term still holds its spelling.
  ASSERT_EQ(basculer(EncoderID(Domaine::Terme, stocke.ID), "desactiver").Statut, 200);
  EXPECT_EQ(ajouter(R"({"terme":"Dile que no"})").Statut, 409);
  EXPECT_EQ(depot->TermesGlossaire(ctx).value().size(), 1u);
}

TEST_P(GlossaireHTTP, BasculerRepondLeDrapeauDeLaRouteEtRefuseUnIdentifiantEtranger) {
  const std::string id = terme("abanico");
  // The raw identifier behind the public one, used below to build identifiers that must be
  // refused.
  const std::string uuid = *DecoderID(Domaine::Terme, id);
  for (int i = 0; i < 2; ++i) {  // the same answer when the term already has the flag
    ReponseHTTP off = basculer(id, "desactiver");
    EXPECT_EQ(off.Statut, 200);
    EXPECT_EQ(off.Corps, R"({"actif":false})""\n");
  }
  EXPECT_FALSE(depot->TermesGlossaire(ctx).value().at(0).Actif);
  ReponseHTTP on = basculer(id, "activer");
  EXPECT_EQ(on.Statut, 200);
  EXPECT_EQ(on.Corps, R"({"actif":true})""\n");
  // Four ways to be unknown: the raw identifier without its prefix, the same one encoded for a
  // video, the right prefix before something unreadable, and a well-formed identifier that matches
  // no term. The answer is the same for each, so it does not reveal which part was wrong.
  for (const std::string& autre : {uuid, EncoderID(Domaine::Video, uuid), std::string("term_pas-un-uuid"),
                                  EncoderID(Domaine::Terme, "00000000-0000-4000-8000-000000000000")}) {
    for (const char* sens : {"activer", "desactiver"}) {
      ReponseHTTP r = basculer(autre, sens);
      EXPECT_EQ(r.Statut, 404) << autre;
      EXPECT_EQ(r.Corps, erreur("terme inconnu")) << autre;
    }
  }
  // The loop tried "desactiver" last for each identifier. Had the bare or the video form been
  // accepted, the term would now be off.
  EXPECT_TRUE(depot->TermesGlossaire(ctx).value().at(0).Actif);
}

TEST_P(GlossaireHTTP, LePublicLitLaDernierePublicationEtRienDeCeQuiAChangeDepuis) {
  const std::string abanico = terme("Abanico", "salsa");
  terme("éventail");
  terme("Zapateo", "");
  ReponseHTTP p = publier();
  ASSERT_EQ(p.Statut, 201) << p.Corps;
  // Read from the store to learn the publication time that the expected answers must contain.
  const auto v1 = depot->VersionsGlossaire(ctx).value().at(0);
  EXPECT_EQ(v1.PubliePar, "Admin@Exemple.fr");  // the e-mail as the account stores it
  EXPECT_EQ(p.Corps, vuePublication(v1) + "\n");
  // Each store's order: PostgreSQL by recall key, memory by raw bytes.
  const std::string termes =
      SurPg()
          ? R"([{"danse":"salsa","terme":"Abanico"},{"danse":"","terme":"éventail"},{"danse":"","terme":"Zapateo"}])"
          : R"([{"danse":"salsa","terme":"Abanico"},{"danse":"","terme":"Zapateo"},{"danse":"","terme":"éventail"}])";
  // The list is passed as an argument, so fmt copies its braces as they are and they need no
  // doubling.
  const std::string publie =
      fmt::format(R"({{"publie_le":"{}","termes":{},"version":1}})", TempsRFC3339(v1.PublieLe), termes) + "\n";
  EXPECT_EQ(lire("/v0/glossaire").Corps, publie);
  EXPECT_EQ(lire("/v0/glossaire/version").Corps, R"({"version":1})""\n");

  terme("enchufla");
  ASSERT_EQ(basculer(abanico, "desactiver").Statut, 200);
  // Compared byte for byte with the earlier answer, although a term was added and another switched
  // off since.
  EXPECT_EQ(lire("/v0/glossaire").Corps, publie);
  ASSERT_EQ(publier().Statut, 201);
  const json::value v2 = json::parse(lire("/v0/glossaire").Corps);
  EXPECT_EQ(v2.at("version"), 2);
  // Four terms were added and Abanico is off, which leaves three.
  EXPECT_EQ(v2.at("termes").as_array().size(), 3u);
  // PostgreSQL now starts with enchufla. In memory the capital Z, byte 5A, still sorts before the
  // lowercase e, byte 65.
  EXPECT_EQ(json::serialize(v2.at("termes").at(0)), SurPg() ? R"({"danse":"","terme":"enchufla"})"
                                                                             : R"({"danse":"","terme":"Zapateo"})");
}

TEST_P(GlossaireHTTP, LaListeDesAdministrateursMontreTousLesTermesEtToutesLesVersions) {
  ReponseHTTP vide = navAdmin->Envoyer("GET", "/v0/admin/glossaire");
  EXPECT_EQ(vide.Statut, 200);
  // With nothing stored both keys are present and hold empty arrays, not null.
  EXPECT_EQ(vide.Corps, R"({"termes":[],"versions":[]})""\n");
  const std::string id = terme("abanico", "salsa");
  ASSERT_EQ(basculer(id, "desactiver").Statut, 200);
  ASSERT_EQ(publier().Statut, 201);  // every term off: 0 terms, still a publication
  ASSERT_EQ(publier().Statut, 201);
  const auto t = depot->TermesGlossaire(ctx).value().at(0);
  const auto versions = depot->VersionsGlossaire(ctx).value();
  ASSERT_EQ(versions.size(), 2u);
  // Versions are listed oldest first, so this is the second publication, also made with the only
  // term off.
  EXPECT_EQ(versions[1].NbTermes, 0);
  ReponseHTTP r = navAdmin->Envoyer("GET", "/v0/admin/glossaire");
  EXPECT_EQ(r.Corps,
            fmt::format(R"({{"termes":[{{"actif":false,"cree_le":"{}","danse":"salsa","id":"{}","terme":"abanico"}}],)"
                        R"("versions":[{},{}]}})",
                        TempsRFC3339(t.CreeLe), id, vuePublication(versions[0]), vuePublication(versions[1])) +
                "\n");
  // The public sees the same empty publication, while the administrators' list still shows the
  // term with its flag.
  EXPECT_EQ(json::parse(lire("/v0/glossaire").Corps).at("termes").as_array().size(), 0u);
}

// Publications sent at once each answer a publication of their own or "publication impossible";
// no number is given twice and nothing is left of a failed one.
TEST_P(GlossaireHTTP, DesPublicationsEnvoyeesEnsembleGardentDesNumerosDistincts) {
  terme("abanico");
  terme("enchufla");
  constexpr int n = 6;
  // Each thread gets its own copy of the administrator's browser, so the requests share the
  // session but no client object.
  std::vector<Navigateur> navs(n, *navAdmin);
  std::vector<ReponseHTTP> reponses(n);
  std::barrier depart(n);
  std::vector<std::thread> fils;
  for (int i = 0; i < n; ++i) {
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      // Each answer goes to its own slot and is read only after the joins.
      reponses[i] = navs[i].Envoyer("POST", "/v0/admin/glossaire/publier");
    });
  }
  for (auto& f : fils) { f.join(); }
  std::set<std::int64_t> numeros;
  for (const ReponseHTTP& r : reponses) {
    // Losing the race is an accepted outcome, provided the body is exactly the announced refusal.
    if (r.Statut == 500) {
      EXPECT_EQ(r.Corps, erreur("publication impossible"));
      continue;
    }
    ASSERT_EQ(r.Statut, 201) << r.Corps;
    const json::value v = json::parse(r.Corps);
    // Both terms are active throughout, so each successful publication must count two, whatever
    // its rank.
    EXPECT_EQ(v.at("nb_termes"), 2);
    EXPECT_TRUE(numeros.insert(v.at("numero").as_int64()).second) << r.Corps;
  }
  std::set<std::int64_t> stockes;
  const auto versions = depot->VersionsGlossaire(ctx).value();
  for (const auto& v : versions) { stockes.insert(v.Numero); }
  // Each number answered is stored and no other exists, so the publications answered with 500 left
  // no version.
  EXPECT_EQ(stockes, numeros);
  // The set is sorted, so its last element is the highest number, which must be the public version
  // once the race is over.
  EXPECT_EQ(json::parse(lire("/v0/glossaire/version").Corps).at("version").as_int64(), *numeros.rbegin());
  EXPECT_EQ(json::parse(lire("/v0/glossaire").Corps).at("termes").as_array().size(), 2u);
}

// Each root supplies the name shown after the test's own.
INSTANTIATE_TEST_SUITE_P(Racines, GlossaireHTTP,
                         soutien::RacinesAdministration(),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
