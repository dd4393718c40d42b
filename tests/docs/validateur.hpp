#pragma once
// Runs the checks of docs/openapi.json: tests/docs/valider_schema.py (Debian's python3-jsonschema,
// JSON Schema 2020-12) over a document and a list of answers, and the front-end tools of
// outils/openapi over the document itself.
#include <boost/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace soutien {

// One answer to check: "METHOD /path STATUS" names the document's schema for it.
struct Capture {
  std::string cible;
  std::string corps;
};

inline const std::string kDocumentOpenAPI = std::string(VELKOR_SOURCE) + "/docs/openapi.json";

// What a command printed (its standard output and error) and its exit status.
struct Execution {
  int statut = -1;
  std::string dit{};
};

inline Execution Executer(const std::string& commande) {
  Execution e;
  FILE* p = ::popen((commande + " 2>&1").c_str(), "r");
  if (p == nullptr) { return e; }
  std::array<char, 4096> tampon{};
  for (std::size_t n; (n = std::fread(tampon.data(), 1, tampon.size(), p)) > 0;) { e.dit.append(tampon.data(), n); }
  const int s = ::pclose(p);
  e.statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return e;
}

// outils/openapi/verifier.sh over a document: the official OpenAPI 3.1 schema and the linter.
inline Execution VerifierCommeLesOutils(const std::string& document = kDocumentOpenAPI) {
  return Executer("bash " + std::string(VELKOR_SOURCE) + "/outils/openapi/verifier.sh " + document);
}

inline std::string Valider(const std::vector<Capture>& captures, const std::string& document = kDocumentOpenAPI) {
  const std::filesystem::path cas =
      std::filesystem::temp_directory_path() / ("velkor-openapi-" + std::to_string(::getpid()) + ".jsonl");
  {
    std::ofstream f(cas);
    for (const Capture& c : captures) {
      f << boost::json::serialize(boost::json::object{{"cible", c.cible}, {"corps", boost::json::parse(c.corps)}})
        << "\n";
    }
  }
  Execution e = Executer("/usr/bin/python3 " + std::string(VELKOR_SOURCE) + "/tests/docs/valider_schema.py " +
                         document + " " + cas.string());
  std::filesystem::remove(cas);
  if (e.statut != 0 && e.dit.empty()) {
    e.dit = "le validateur a échoué sans rien dire (statut " + std::to_string(e.statut) + ")";
  }
  return e.dit;
}

}  // namespace soutien
