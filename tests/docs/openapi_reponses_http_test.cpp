// Answers the server really writes, on both stores, checked against the schemas of
// docs/openapi.json by a JSON Schema 2020-12 validator (tests/docs/valider_schema.py, run with
// Debian's python3-jsonschema): a schema that drifts from what a handler writes fails here.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "racine/depot.hpp"
#include "racine/depot_memoire.hpp"
#include "racine/depot_pg.hpp"
#include "tests/support/stockage_http.hpp"

namespace {

namespace json = boost::json;
using soutien::demande;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// One answer to check: "METHOD /path STATUS" names the document's schema for it.
struct Capture {
  std::string cible;
  std::string corps;
};

// What the validator said of every capture; empty when each one fits its schema.
std::string Valider(const std::vector<Capture>& captures, const std::string& document) {
  const std::filesystem::path cas =
      std::filesystem::temp_directory_path() / ("velkor-openapi-" + std::to_string(::getpid()) + ".jsonl");
  {
    std::ofstream f(cas);
    for (const Capture& c : captures) {
      f << json::serialize(json::object{{"cible", c.cible}, {"corps", json::parse(c.corps)}}) << "\n";
    }
  }
  const std::string commande = "/usr/bin/python3 " + std::string(VELKOR_SOURCE) + "/tests/docs/valider_schema.py " +
                               document + " " + cas.string() + " 2>&1";
  std::string dit;
  FILE* p = ::popen(commande.c_str(), "r");
  if (p == nullptr) { return "validateur non lancé"; }
  std::array<char, 4096> tampon{};
  for (std::size_t n; (n = std::fread(tampon.data(), 1, tampon.size(), p)) > 0;) { dit.append(tampon.data(), n); }
  const int statut = ::pclose(p);
  std::filesystem::remove(cas);
  if (statut != 0 && dit.empty()) { dit = "le validateur a échoué sans rien dire (statut " + std::to_string(statut) + ")"; }
  return dit;
}

const std::string kDocument = std::string(VELKOR_SOURCE) + "/docs/openapi.json";

class ReponsesDecrites : public soutien::StockageHTTP {
 protected:
  // Sends the request, expects the status, and keeps the answer under "METHOD path-pattern STATUS".
  ReponseHTTP Capturer(std::string_view methode, const std::string& cible, const std::string& motif, int statut,
                       std::string_view corps = {}, Navigateur* nav = nullptr) {
    ReponseHTTP r = Envoyer(methode, cible, corps, nav);
    EXPECT_EQ(r.Statut, statut) << methode << " " << cible << " : " << r.Corps;
    if (r.Statut == statut) {
      captures.push_back({std::string(methode) + " " + motif + " " + std::to_string(statut), r.Corps});
    }
    return r;
  }
  std::vector<Capture> captures{};
};

TEST_P(ReponsesDecrites, LeCompteLaGalerieLeDepotEtLesRefusSuiventLeursSchemas) {
  // The account and the terms.
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 200);
  Capturer("GET", "/v0/conditions", "/v0/conditions", 200);
  Navigateur anonyme = NouveauNavigateur();
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 401, {}, &anonyme);

  // A video, its deposit, and the gallery page that lists it with its sheet and its cursor.
  ReponseHTTP r = Capturer("POST", "/v0/videos", "/v0/videos", 201,
                           R"({"titre":"cours du mardi","source":"fichier","duree_s":42.5,"danse":"west_coast_swing"})");
  const std::string v = json::parse(r.Corps).at("id").as_string().c_str();
  Capturer("POST", "/v0/videos/" + v + "/depot", "/v0/videos/{id}/depot", 200, demande("video/mp4", 1000));
  Capturer("POST", "/v0/videos/" + v + "/depot", "/v0/videos/{id}/depot", 415, demande("image/gif", 1000));
  Capturer("POST", "/v0/videos/vid_00000000-0000-4000-8000-000000000000/depot", "/v0/videos/{id}/depot", 404,
           demande("video/mp4", 10));
  const std::string autre = Video(ana);
  Arrivee(autre, 5000);
  Capturer("GET", "/v0/videos/" + autre + "/lecture", "/v0/videos/{id}/lecture", 200);
  Capturer("GET", "/v0/videos?limite=1", "/v0/videos", 200);
  r = Envoyer("GET", "/v0/videos?limite=1");
  const json::value curseur = json::parse(r.Corps).at("curseur_avant");
  ASSERT_TRUE(curseur.is_string()) << r.Corps;
  Capturer("GET", "/v0/videos?limite=1&curseur=" + std::string(curseur.as_string()), "/v0/videos", 200);
  Capturer("GET", "/v0/videos?curseur=illisible", "/v0/videos", 400);
  Capturer("GET", "/v0/videos/regroupements?par=danse", "/v0/videos/regroupements", 200);
  Capturer("GET", "/v0/stockage/usage", "/v0/stockage/usage", 200);

  // The notebook and the qualification sheet.
  r = Capturer("POST", "/v0/profs", "/v0/profs", 201, R"({"nom":"Léa"})");
  const std::string prof = json::parse(r.Corps).at("id").as_string().c_str();
  Capturer("GET", "/v0/profs", "/v0/profs", 200);
  Capturer("PUT", "/v0/videos/" + v + "/qualification", "/v0/videos/{id}/qualification", 200,
           R"({"prof_ids":[")" + prof + R"("],"niveau":"intermediaire","etiquettes":["sugar push"]})");
  Capturer("GET", "/v0/videos/" + v + "/qualification", "/v0/videos/{id}/qualification", 200);

  // The profile and a space.
  Capturer("GET", "/v0/profil", "/v0/profil", 200);
  r = Capturer("POST", "/v0/espaces", "/v0/espaces", 201, R"({"type":"cours","nom":"Mardi débutants"})");
  const std::string espace = json::parse(r.Corps).at("id").as_string().c_str();
  Capturer("GET", "/v0/espaces", "/v0/espaces", 200);
  Capturer("GET", "/v0/espaces/" + espace, "/v0/espaces/{id}", 200);

  // A text over its bound is refused naming the field.
  Capturer("POST", "/v0/profs", "/v0/profs", 400, R"({"nom":")" + std::string(201, 'x') + R"("})");

  const std::string dit = Valider(captures, kDocument);
  EXPECT_EQ(dit, "") << "sur " << captures.size() << " réponses";
}

// The check is not a formality: a copy of the document whose account view asks for a key the
// server never writes makes the same captures fail, with the validator's message.
TEST_P(ReponsesDecrites, UnSchemaQuiNeDecritPlusLaReponseEchoue) {
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 200);
  std::ifstream f(kDocument);
  json::value doc = json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
  json::object& vue = doc.at_pointer("/components/schemas/Compte").as_object();
  vue["required"].as_array().emplace_back("cle_jamais_ecrite");
  const std::filesystem::path copie =
      std::filesystem::temp_directory_path() / ("velkor-openapi-altere-" + std::to_string(::getpid()) + ".json");
  std::ofstream(copie) << json::serialize(doc);
  const std::string dit = Valider(captures, copie.string());
  std::filesystem::remove(copie);
  EXPECT_NE(dit.find("GET /v0/auth/moi 200"), std::string::npos) << dit;
  EXPECT_NE(dit.find("cle_jamais_ecrite"), std::string::npos) << dit;
}

INSTANTIATE_TEST_SUITE_P(Racines, ReponsesDecrites,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
