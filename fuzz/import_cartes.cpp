// A device's card import through its handler over the memory store: a refused list leaves the
// account's cards as they were, an accepted one leaves every card within its bounds, and sending
// the same list again changes nothing.
#include <boost/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/exiger.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/solo/entrainements_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"

namespace {

void Silence(std::string_view) {}

std::vector<solo::Carte> Cartes(Depot& depot, const std::string& compteID) {
  auto cartes = depot.CartesDuCompte(Contexte{}, compteID);
  Exiger(cartes.has_value());
  std::ranges::sort(*cartes, {}, &solo::Carte::ID);
  return *cartes;
}

// The answer's status and, on success, its three counts.
struct Bilan {
  int statut = 0;
  long long importees = 0, misesAJour = 0, inchangees = 0;
};

Bilan Importer(solo::HandlersEntrainements& h, const Compte& c, std::string_view corps) {
  Requete r;
  r.Methode = "POST";
  r.Corps = std::string(corps);
  r.EnTetesRecus = {{"Content-Type", "application/json"}};
  Reponse w;
  h.ImporterCartes(w, r, c);
  Bilan b{w.Statut()};
  if (b.statut == 200) {
    const auto v = boost::json::parse(w.Corps()).as_object();
    b.importees = v.at("importees").as_int64();
    b.misesAJour = v.at("mises_a_jour").as_int64();
    b.inchangees = v.at("inchangees").as_int64();
    Exiger(b.importees >= 0 && b.misesAJour >= 0 && b.inchangees >= 0);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RedirigerJournal(Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // The account's cards pile up from one input to the next, so imports also meet known passages.
  static std::unique_ptr<Depot> depot;
  static unsigned executions = 0;
  if (!depot || ++executions % 4096 == 0) { depot = NewDepotMemoire(); }
  solo::HandlersEntrainements h{*depot};
  Compte c;
  c.ID = "00000000-0000-4000-8000-000000000001";
  const std::string_view corps(reinterpret_cast<const char*>(donnees), taille);

  const auto avant = Cartes(*depot, c.ID);
  const Bilan b = Importer(h, c, corps);
  Exiger(b.statut == 200 || b.statut == 400);
  const auto apres = Cartes(*depot, c.ID);
  if (b.statut == 400) {
    Exiger(apres == avant);
    return 0;
  }
  Exiger(apres.size() >= avant.size() && apres.size() - avant.size() <= static_cast<std::size_t>(b.importees));
  for (const solo::Carte& k : apres) {
    Exiger(k.CompteID == c.ID && k.Boite >= 1 && k.Boite <= solo::boiteAcquise);
    Exiger(k.Difficulte >= 1 && k.Difficulte <= 3);
    Exiger(std::ranges::find(solo::statutsCarte, k.Statut) != solo::statutsCarte.end());
  }
  // The merge keeps the larger of each count: the same list again finds every passage as it left it.
  const Bilan encore = Importer(h, c, corps);
  Exiger(encore.statut == 200 && encore.importees == 0 && encore.misesAJour == 0);
  Exiger(encore.inchangees == b.importees + b.misesAJour + b.inchangees);
  Exiger(Cartes(*depot, c.ID) == apres);
  return 0;
}
