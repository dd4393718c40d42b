#include "internal/solo/entrainements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <map>

namespace solo {

std::vector<std::string> RemplirLotSelon(const std::vector<Carte>& cartes, const Entrainement& e) {
  std::vector<const Carte*> nouvelles, revisions;
  for (const Carte& c : cartes) {
    if (c.Statut != "en_cours") { continue; }
    (c.NbRevisions > 0 ? revisions : nouvelles).push_back(&c);
  }
  // Stable: among equal keys the oldest card comes first. An imported card with reviews but no
  // session number counts 0 and so comes before every card reviewed in a session.
  std::stable_sort(revisions.begin(), revisions.end(), [](const Carte* a, const Carte* b) {
    if (a->DerniereSeance != b->DerniereSeance) { return a->DerniereSeance < b->DerniereSeance; }
    return a->Difficulte > b->Difficulte;
  });
  std::stable_sort(nouvelles.begin(), nouvelles.end(),
                   [](const Carte* a, const Carte* b) { return a->Difficulte > b->Difficulte; });

  const std::size_t n = e.TailleLot > 0 ? static_cast<std::size_t>(e.TailleLot) : 0;
  std::vector<std::string> lot;
  auto prendre = [&](const std::vector<const Carte*>& depuis, std::size_t debut, std::size_t combien) {
    for (std::size_t i = debut; i < depuis.size() && i < debut + combien && lot.size() < n; ++i) {
      lot.push_back(depuis[i]->ID);
    }
  };
  if (e.Strategie == "revision") {
    prendre(revisions, 0, n);
  } else if (e.Strategie == "nouvelles") {
    prendre(nouvelles, 0, n);
  } else {
    // The review share rounded half up; missing review cards leave room for new ones, and missing
    // new cards for the review cards after the quota.
    const std::size_t quota = (n * static_cast<std::size_t>(std::max(e.RatioRevision, 0)) + 50) / 100;
    const std::size_t k = std::min(quota, revisions.size());
    prendre(revisions, 0, k);
    prendre(nouvelles, 0, n - k);
    prendre(revisions, k, n);
  }
  return lot;
}

Carte AppliquerResultat(Carte c, std::string_view resultat, int numero) {
  if (c.NbRevisions < INT_MAX) { ++c.NbRevisions; }
  c.DerniereSeance = numero;
  if (resultat == "je_lai") {
    if (c.Boite < boiteMax) { ++c.Boite; }
    if (c.Boite >= boiteAcquise) { c.Statut = "acquise"; }
  } else if (resultat == "pas_encore") {
    // The status stays: an acquired card stays acquired, and is no longer drawn.
    c.Boite = 1;
  }
  return c;
}

std::string ClePassage(std::string_view videoRef, double t) { return fmt::format("{}|{:.3f}", videoRef, t); }

Carte FusionnerProgression(Carte connue, const CarteImportee& entree) {
  connue.Boite = std::max(connue.Boite, entree.Boite);
  connue.NbRevisions = std::max(connue.NbRevisions, entree.NbRevisions);
  // An import never takes a card out of "acquise", and never pauses or archives a known card.
  if (entree.Statut == "acquise") { connue.Statut = "acquise"; }
  if (connue.Label.empty()) { connue.Label = entree.Label; }
  return connue;
}

PlanImport PlanifierImport(const std::vector<Carte>& existantes, const std::vector<CarteImportee>& entrees,
                           const std::string& compteID) {
  struct Etat {
    Carte carte{};
    bool nouvelle = false;
    bool modifiee = false;
  };
  std::vector<Etat> etats;
  std::map<std::string, std::size_t> parPassage;
  // Two known cards of one passage: the later one is merged into, the earlier one is left alone.
  for (const Carte& c : existantes) {
    auto [it, neuf] = parPassage.try_emplace(ClePassage(c.VideoRef, c.T), etats.size());
    if (neuf) {
      etats.push_back({c});
    } else {
      etats[it->second] = {c};
    }
  }
  PlanImport plan;
  for (const CarteImportee& e : entrees) {
    auto [it, neuf] = parPassage.try_emplace(ClePassage(e.VideoRef, e.T), etats.size());
    if (neuf) {
      etats.push_back({.carte = {.CompteID = compteID, .VideoRef = e.VideoRef, .T = e.T, .Label = e.Label,
                                 .Difficulte = e.Difficulte, .Boite = e.Boite, .Statut = e.Statut,
                                 .NbRevisions = e.NbRevisions},
                       .nouvelle = true});
      ++plan.Bilan.Importees;
      continue;
    }
    Etat& etat = etats[it->second];
    Carte fusionnee = FusionnerProgression(etat.carte, e);
    if (fusionnee == etat.carte) {
      ++plan.Bilan.Inchangees;
      continue;
    }
    etat.carte = std::move(fusionnee);
    etat.modifiee = true;
    ++plan.Bilan.MisesAJour;
  }
  for (Etat& etat : etats) {
    if (etat.nouvelle) {
      plan.Creations.push_back(std::move(etat.carte));
    } else if (etat.modifiee) {
      plan.MisesAJour.push_back(std::move(etat.carte));
    }
  }
  return plan;
}

}  // namespace solo
