// docs/openapi.json describes the route table the server builds: every method and path, no more, no
// fewer; the routes of the optional groups, and only those, carry the setting that arms them; the
// document is JSON whose every local reference leads somewhere, whose path parameters carry declared
// prefixes, and whose every schema is one the validator can apply.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "tests/docs/validateur.hpp"
#include "tests/support/table_des_routes.hpp"

namespace {

namespace json = boost::json;

constexpr std::string_view kMethodes[] = {"get", "put", "post", "delete", "patch", "options", "head"};

json::value LireDocument() {
  std::ifstream f(soutien::kDocumentOpenAPI);
  std::stringstream tout;
  tout << f.rdbuf();
  boost::system::error_code ec;
  json::value v = json::parse(tout.str(), ec);
  EXPECT_FALSE(ec) << "docs/openapi.json n'est pas du JSON : " << ec.message();
  return v;
}

// The patterns a document describes: "METHOD /path", and whether the operation names its setting.
struct Decrit {
  std::set<std::string> motifs{};
  std::set<std::string> optionnels{};
};

Decrit MotifsDuDocument(const json::value& doc) {
  Decrit d;
  const json::value* paths = doc.is_object() ? doc.as_object().if_contains("paths") : nullptr;
  const json::object* chemins = paths != nullptr ? paths->if_object() : nullptr;
  if (chemins == nullptr) { return d; }
  for (const auto& [chemin, item] : *chemins) {
    if (!item.is_object()) { continue; }
    for (std::string_view m : kMethodes) {
      const json::value* op = item.as_object().if_contains(m);
      if (op == nullptr) { continue; }
      std::string motif(m);
      std::transform(motif.begin(), motif.end(), motif.begin(), ::toupper);
      motif += " " + std::string(chemin);
      d.motifs.insert(motif);
      if (op->is_object() && op->as_object().contains("x-velkor-arme-par")) { d.optionnels.insert(motif); }
    }
  }
  return d;
}

// The patterns a front end calls: those without a method (the import gate's catch-all 404) and the
// in-memory object store's own routes, a development aid reached through presigned addresses, are
// left out of the document on purpose.
std::set<std::string> MotifsDecrits(const std::vector<std::string>& table) {
  std::set<std::string> garde;
  for (const std::string& m : table) {
    const auto espace = m.find(' ');
    if (espace == std::string::npos) { continue; }
    if (m.substr(espace + 1).starts_with("/magasin-memoire/")) { continue; }
    garde.insert(m);
  }
  return garde;
}

// What one side holds and the other lacks, one pattern a line; empty when both agree.
std::string Ecarts(const std::set<std::string>& table, const std::set<std::string>& document) {
  std::string dit;
  for (const std::string& m : table) {
    if (!document.contains(m)) { dit += "route sans description : " + m + "\n"; }
  }
  for (const std::string& m : document) {
    if (!table.contains(m)) { dit += "description sans route : " + m + "\n"; }
  }
  return dit;
}

std::vector<std::string> TableDuServeur(bool toutArme) { return soutien::MotifsEnregistres(toutArme); }

TEST(DocumentOpenAPI, DecritChaqueRouteDeLaTableEtAucuneAutre) {
  const json::value doc = LireDocument();
  const Decrit d = MotifsDuDocument(doc);
  ASSERT_FALSE(d.motifs.empty());
  EXPECT_EQ(Ecarts(MotifsDecrits(TableDuServeur(true)), d.motifs), "");
}

TEST(DocumentOpenAPI, MarqueDuReglageQuiLesArmeLesSeulesRoutesDesGroupesOptionnels) {
  const Decrit d = MotifsDuDocument(LireDocument());
  const std::set<std::string> toujours = MotifsDecrits(TableDuServeur(false));
  std::set<std::string> optionnelles;
  for (const std::string& m : MotifsDecrits(TableDuServeur(true))) {
    if (!toujours.contains(m)) { optionnelles.insert(m); }
  }
  ASSERT_FALSE(optionnelles.empty());
  EXPECT_EQ(Ecarts(optionnelles, d.optionnels), "");
}

// The comparison itself: a route the server gains without a description, or a description whose
// route went away, is named; the order of either side does not matter.
TEST(DocumentOpenAPI, LaComparaisonNommeChaqueEcartDansLesDeuxSens) {
  const std::set<std::string> decrits{"GET /v0/a", "POST /v0/a/{id}"};
  struct Cas {
    std::vector<std::string> table;
    std::string attendu;
  } cas[] = {
      {{"POST /v0/a/{id}", "GET /v0/a"}, ""},
      {{"GET /v0/a", "POST /v0/a/{id}", "GET /v0/b"}, "route sans description : GET /v0/b\n"},
      {{"GET /v0/a"}, "description sans route : POST /v0/a/{id}\n"},
      {{"GET /v0/a", "PUT /v0/a/{id}"},
       "route sans description : PUT /v0/a/{id}\ndescription sans route : POST /v0/a/{id}\n"},
      // Left out: the catch-all without a method, the in-memory store's routes.
      {{"GET /v0/a", "POST /v0/a/{id}", "/v0/import/", "PUT /magasin-memoire/{cle...}"}, ""},
  };
  for (const Cas& c : cas) { EXPECT_EQ(Ecarts(MotifsDecrits(c.table), decrits), c.attendu); }
}

// Every "$ref" found anywhere in v, appended to refs.
void References(const json::value& v, std::vector<std::string>& refs) {
  if (v.is_object()) {
    for (const auto& [k, enfant] : v.as_object()) {
      if (k == "$ref" && enfant.is_string()) {
        refs.emplace_back(enfant.as_string());
      } else {
        References(enfant, refs);
      }
    }
  } else if (v.is_array()) {
    for (const json::value& enfant : v.as_array()) { References(enfant, refs); }
  }
}

TEST(DocumentOpenAPI, EstDuJSONOpenAPI31DontChaqueReferenceAboutit) {
  const json::value doc = LireDocument();
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.at("openapi").as_string().subview().substr(0, 4), "3.1.");
  std::vector<std::string> refs;
  References(doc, refs);
  ASSERT_FALSE(refs.empty());
  for (const std::string& ref : refs) {
    ASSERT_TRUE(ref.starts_with("#/")) << "référence hors du document : " << ref;
    boost::system::error_code ec;
    EXPECT_NE(doc.find_pointer(ref.substr(1), ec), nullptr) << "référence sans cible : " << ref;
  }
  // Every path parameter an operation's path names is declared, and no other.
  for (const auto& [chemin, item] : doc.at("paths").as_object()) {
    std::set<std::string> dansLeChemin;
    const std::string c(chemin);
    for (std::size_t i = c.find('{'); i != std::string::npos; i = c.find('{', i + 1)) {
      dansLeChemin.insert(c.substr(i + 1, c.find('}', i) - i - 1));
    }
    for (std::string_view m : kMethodes) {
      const json::value* op = item.as_object().if_contains(m);
      if (op == nullptr) { continue; }
      std::set<std::string> declares;
      auto ajouter = [&](const json::value* params) {
        if (params == nullptr) { return; }
        for (const json::value& p : params->as_array()) {
          const json::value* cible = &p;
          if (const json::value* ref = p.as_object().if_contains("$ref")) {
            boost::system::error_code ec;
            cible = doc.find_pointer(std::string(ref->as_string()).substr(1), ec);
            if (cible == nullptr) { continue; }
          }
          if (cible->at("in") == "path") { declares.insert(std::string(cible->at("name").as_string())); }
        }
      };
      ajouter(item.as_object().if_contains("parameters"));
      ajouter(op->as_object().if_contains("parameters"));
      EXPECT_EQ(declares, dansLeChemin) << m << " " << chemin;
    }
  }
}

// Every path parameter names the prefix of a declared domain (or the job service's), as the
// handlers decode it: a document that promised "vid_" where the route wants "viD_" would fail here.
TEST(DocumentOpenAPI, LesParametresDeCheminPortentUnPrefixeDeclare) {
  std::set<std::string> prefixes{"job"};
  for (const DomaineDeclare& d : RegistreDomaines) { prefixes.insert(std::string(d.Prefixe)); }
  const json::value doc = LireDocument();
  int vus = 0;
  for (const auto& [chemin, item] : doc.at("paths").as_object()) {
    for (const auto& [methode, op] : item.as_object()) {
      const json::value* params = op.as_object().if_contains("parameters");
      if (params == nullptr) { continue; }
      for (const json::value& p : params->as_array()) {
        if (p.at("in") != "path" || p.at("name") == "cle") { continue; }
        const json::value* motif = p.at("schema").as_object().if_contains("pattern");
        ASSERT_NE(motif, nullptr) << methode << " " << chemin << " : " << p.at("name").as_string();
        const std::string m(motif->as_string());
        ASSERT_TRUE(m.starts_with("^") && m.find('_') != std::string::npos) << m;
        EXPECT_TRUE(prefixes.contains(m.substr(1, m.find('_') - 1))) << methode << " " << chemin << " : " << m;
        ++vus;
      }
    }
  }
  EXPECT_GT(vus, 100);
}

// Each schema the document holds (components, parameters, bodies, answers, headers) is a valid
// JSON Schema 2020-12, as the validator reads it; a misspelt type would otherwise check nothing.
TEST(DocumentOpenAPI, ChaqueSchemaEstUnSchema202012) {
  EXPECT_EQ(soutien::Valider({}), "");
  // And the check bites: a copy with one type misspelt is refused, naming where.
  json::value doc = LireDocument();
  doc.at_pointer("/components/schemas/Video/properties/titre").as_object()["type"] = "chaine";
  const std::filesystem::path copie =
      std::filesystem::temp_directory_path() / ("velkor-openapi-type-" + std::to_string(::getpid()) + ".json");
  std::ofstream(copie) << json::serialize(doc);
  const std::string dit = soutien::Valider({}, copie.string());
  std::filesystem::remove(copie);
  EXPECT_NE(dit.find("#/components/schemas/Video : schéma invalide"), std::string::npos) << dit;
}

// The document as the front-end teams' tools read it: the official OpenAPI 3.1 schema accepts it and
// the linter's recommended rules find nothing (its by-design exceptions are listed, with why, in
// outils/openapi/.redocly.lint-ignore.yaml).
TEST(DocumentOpenAPI, LeSchemaOfficielEtLeLinterLAcceptent) {
  const soutien::Execution e = soutien::VerifierCommeLesOutils();
  EXPECT_EQ(e.statut, 0) << e.dit;
}

// And both bite: a copy whose one answer's Media Type Object carries a description (text that belongs
// to the Response) is refused by each, naming the key.
TEST(DocumentOpenAPI, UneDescriptionDansUnTypeDeMediaFaitEchouerLeSchemaEtLeLinter) {
  json::value doc = LireDocument();
  doc.at_pointer("/paths/~1v0~1videos/get/responses/200/content/application~1json").as_object()["description"] =
      "la page";
  const std::filesystem::path copie =
      std::filesystem::temp_directory_path() / ("velkor-openapi-media-" + std::to_string(::getpid()) + ".json");
  std::ofstream(copie) << json::serialize(doc);
  const soutien::Execution e = soutien::VerifierCommeLesOutils(copie.string());
  std::filesystem::remove(copie);
  EXPECT_EQ(e.statut, 1) << e.dit;
  EXPECT_NE(e.dit.find(R"("unevaluatedProperty": "description")"), std::string::npos) << e.dit;
  EXPECT_NE(e.dit.find("Property `description` is not expected here"), std::string::npos) << e.dit;
}

// The answers the HTTP tests noted are each held against the schema of their method, path pattern
// and status: one run over a folder of notes, each line naming what it must bring (nothing when it
// fits, or is left out by design).
TEST(DocumentOpenAPI, LesReponsesNoteesSontTenuesAuSchemaDeLeurOperation) {
  const std::string evenement =
      R"({"id":"even_00000000-0000-4000-8000-000000000001","nom":"stage","debut_le":"2026-07-01T00:00:00Z",)"
      R"("fin_le":null,"cree_le":"2026-06-01T10:00:00.5Z"})";
  struct Cas {
    std::string methode, cible;
    int statut;
    std::string corps, dit;
  } cas[] = {
      {"GET", "/v0/conditions", 200, R"({"conditions_version_courante":"2026-12"})", ""},
      // The query is not part of the pattern; a path parameter matches any segment.
      {"POST", "/v0/evenements?x=1", 201, evenement, ""},
      {"GET", "/v0/auth/moi", 200, R"({"en_trop":1})", "GET /v0/auth/moi 200 : (racine)"},
      {"GET", "/v0/conditions", 200, R"({"conditions_version_courante":"2026-12","en_trop":true})",
       "GET /v0/conditions 200 : (racine) : Additional properties are not allowed ('en_trop' was unexpected)"},
      {"PATCH", "/v0/evenements/even_00000000-0000-4000-8000-000000000002", 200,
       R"({"id":"even_00000000-0000-4000-8000-000000000002","nom":"stage","debut_le":"2026-07-01",)"
       R"("fin_le":null,"cree_le":"2026-06-01T10:00:00Z"})",
       "PATCH /v0/evenements/{id} 200 : debut_le : '2026-07-01' is not a 'date-time'"},
      {"GET", "/v0/conditions", 418, R"({"error":"?"})", "GET /v0/conditions 418 : absent du document"},
      // What the listener writes on any route, and the paths the document leaves out.
      {"GET", "/v0/conditions", 503, R"({"error":"serveur saturé"})", ""},
      {"GET", "/magasin-memoire/objet", 200, R"({"n'importe":"quoi"})", ""},
  };
  const std::filesystem::path dossier =
      std::filesystem::temp_directory_path() / ("velkor-notes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dossier);
  {
    std::ofstream f(dossier / "1.jsonl");
    for (const Cas& c : cas) {
      f << json::serialize(json::object{{"methode", c.methode}, {"cible", c.cible}, {"statut", c.statut},
                                        {"corps", c.corps}})
        << "\n";
    }
  }
  const soutien::Execution e = soutien::Executer("/usr/bin/python3 " + std::string(VELKOR_SOURCE) +
                                                 "/tests/docs/valider_schema.py " + soutien::kDocumentOpenAPI + " " +
                                                 dossier.string());
  std::filesystem::remove_all(dossier);
  EXPECT_EQ(e.statut, 1) << e.dit;
  int attendus = 0;
  for (const Cas& c : cas) {
    if (c.dit.empty()) { continue; }
    ++attendus;
    EXPECT_NE(e.dit.find(c.dit), std::string::npos) << c.dit << "\n" << e.dit;
  }
  // One line for each fault, then the count: the others said nothing.
  EXPECT_EQ(std::count(e.dit.begin(), e.dit.end(), '\n'), attendus + 1) << e.dit;
  EXPECT_NE(e.dit.find("6 réponses distinctes, 4 opérations"), std::string::npos) << e.dit;
}

}  // namespace
