#pragma once
// Runs tests/docs/valider_schema.py (Debian's python3-jsonschema, JSON Schema 2020-12) over a
// document and a list of answers; what it said, empty when every schema is sound and every answer
// fits its own.
#include <boost/json.hpp>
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

}  // namespace soutien
