// The router's match, over a table with every kind of pattern, and the registration of patterns
// made of arbitrary text. Input: a first byte that chooses, then "METHOD path" (match) or one
// pattern per line, the last line being the request to match (registration).
#include <boost/url/pct_string_view.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/exiger.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"

namespace {

// The kinds the route table uses: literals, one-segment wildcards, the rest of a path, the exact
// end, subtrees, patterns with and without a method, GET answering HEAD.
const std::vector<std::string> kTable = {
    "GET /healthz",
    "GET /v0/videos/{id}",
    "PATCH /v0/videos/{id}",
    "DELETE /v0/videos/{id}",
    "GET /v0/videos/{id}/marqueurs",
    "PUT /v0/videos/{id}/marqueurs",
    "GET /v0/videos/nouvelles",
    "POST /v0/admin/comptes/{id}/suspendre",
    "GET /magasin-memoire/{cle...}",
    "PUT /magasin-memoire/{cle...}",
    "OPTIONS /magasin-memoire/",
    "GET /v0/{$}",
    "/statique/",
    "GET /v0/danses/{nom}/variantes/{variante}",
    "GET /x/{a}/{b...}",
};

plateforme::Routeur& Table() {
  static plateforme::Routeur* mux = [] {
    auto* m = new plateforme::Routeur();
    for (const std::string& motif : kTable) {
      m->Handle(motif, [](Reponse& w, const Requete& r) {
        // Every wildcard the route names is there: the handler may rely on it.
        std::string corps;
        for (const auto& [nom, valeur] : r.Parametres) { corps += nom + "=" + valeur + "\n"; }
        w.Ecrire(corps);
      });
    }
    return m;
  }();
  return *mux;
}

void Apparier(const plateforme::Routeur& mux, std::string_view ligne) {
  const auto espace = ligne.find(' ');
  if (espace == std::string_view::npos) { return; }
  Requete r;
  r.Methode = std::string(ligne.substr(0, espace));
  std::string_view cible = ligne.substr(espace + 1);
  const auto q = cible.find('?');
  r.CheminBrut = std::string(cible.substr(0, q));
  if (q != std::string_view::npos) { r.ChaineRequete = std::string(cible.substr(q + 1)); }
  // The listener refuses a path that does not decode before any route is asked.
  auto pct = boost::urls::make_pct_string_view(r.CheminBrut);
  if (!pct) { return; }
  r.Chemin = pct->decode();
  Reponse w;
  mux.Servir(w, r);
  const int s = w.Statut();
  Exiger(s == 200 || s == 301 || s == 400 || s == 404 || s == 405);
  if (s == 405) { Exiger(!w.EnTete("Allow").empty()); }
  if (s == 301) { Exiger(!w.EnTete("Location").empty()); }
  const OptionsRoute o = mux.OptionsPour(r.Methode, r.CheminBrut);
  Exiger(o.CorpsMax == mux.CorpsMax(r.Methode, r.CheminBrut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) { return 0; }
  std::string_view texte(reinterpret_cast<const char*>(donnees + 1), taille - 1);
  if (donnees[0] % 2 == 0) {
    Apparier(Table(), texte);
    return 0;
  }
  std::vector<std::string_view> lignes;
  while (!texte.empty() && lignes.size() < 16) {
    const auto fin = texte.find('\n');
    lignes.push_back(texte.substr(0, fin));
    texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
  }
  if (lignes.empty()) { return 0; }
  plateforme::Routeur mux;
  std::size_t acceptes = 0;
  for (std::size_t i = 0; i + 1 < lignes.size(); ++i) {
    try {
      mux.Handle(lignes[i], [](Reponse& w, const Requete&) { w.Ecrire("ok"); });
      ++acceptes;
    } catch (const std::logic_error&) {
      // A malformed or conflicting pattern is refused at start-up; anything else is a fault.
    }
  }
  Exiger(mux.Motifs().size() == acceptes);
  Apparier(mux, lignes.back());
  return 0;
}
