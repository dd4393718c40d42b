// What handlers read from a request besides its body: query parameters, cookies and headers, from
// the bytes a client chose. The input is a query string, then a Cookie line, then header lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/exiger.hpp"
#include "internal/socle/http.hpp"

namespace {

std::vector<std::string_view> Lignes(std::string_view s) {
  std::vector<std::string_view> lignes;
  while (true) {
    auto fin = s.find('\n');
    lignes.push_back(s.substr(0, fin));
    if (fin == std::string_view::npos) { return lignes; }
    s.remove_prefix(fin + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const auto lignes = Lignes(std::string_view(reinterpret_cast<const char*>(donnees), taille));
  Requete r;
  r.ChaineRequete = std::string(lignes[0]);
  if (lignes.size() > 1) { r.EnTetesRecus.emplace_back("Cookie", std::string(lignes[1])); }
  for (std::size_t i = 2; i < lignes.size(); ++i) {
    const auto deux = lignes[i].find(':');
    r.EnTetesRecus.emplace_back(std::string(lignes[i].substr(0, deux)), deux == std::string_view::npos
                                                                            ? std::string()
                                                                            : std::string(lignes[i].substr(deux + 1)));
  }

  // Names handlers ask for, and names taken from the input itself so that matches happen.
  std::vector<std::string> noms{"limite", "curseur", "q", "etat", "code", "state", "jeton", ""};
  for (std::string_view paire = lignes[0]; !paire.empty();) {
    const auto fin = paire.find('&');
    noms.emplace_back(paire.substr(0, std::min(fin, paire.find('='))));
    paire = fin == std::string_view::npos ? std::string_view{} : paire.substr(fin + 1);
  }
  for (const std::string& n : noms) {
    const auto present = r.ParametreRequeteSiPresent(n);
    Exiger(r.ParametreRequete(n) == present.value_or(std::string{}));
    for (const std::string& nomCookie : {std::string("velkor_session"), n}) {
      if (auto c = r.Cookie(nomCookie)) {
        for (char o : *c) {
          const auto u = static_cast<unsigned char>(o);
          Exiger(u >= 0x20 && u < 0x7f && o != ';' && o != '"' && o != '\\');
        }
      }
    }
    Exiger(r.AEnTete(n) || r.EnTete(n).empty());
  }
  return 0;
}
