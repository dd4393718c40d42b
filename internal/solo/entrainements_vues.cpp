/*
 * Builds the JSON objects shown for a card, a training and a training session from rows the caller
 * has already read; nothing here reads a store. The session view reuses the card view for each lot
 * entry and slips the entry's rank and result into it. Identifiers go out through EncoderID,
 * tagged with their domain.
 */
#include "internal/solo/entrainements_vues.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"

namespace solo {

namespace json = boost::json;

// Keys are put in byte order: the writer keeps each object's own order.
json::object CarteVue(const Carte& c) {
  return json::object{{"boite", c.Boite},
                      {"difficulte", c.Difficulte},
                      {"id", EncoderID(Domaine::Carte, c.ID)},
                      {"label", c.Label},
                      {"nb_revisions", c.NbRevisions},
                      {"statut", c.Statut},
                      {"t", c.T},
                      {"video_ref", c.VideoRef}};
}

json::object EntrainementVue(const Entrainement& e) {
  return json::object{{"id", EncoderID(Domaine::Entrainement, e.ID)},
                      {"nb_seances", e.NbSeances},
                      {"nom", e.Nom},
                      {"ratio_revision", e.RatioRevision},
                      {"statut", e.Statut},
                      {"strategie", e.Strategie},
                      {"taille_lot", e.TailleLot}};
}

json::object SeanceEntrainementVue(const SeanceEntrainement& s, const std::vector<LotCarte>& lot,
                                   const std::vector<Carte>& cartes) {
  json::array entrees;
  for (const LotCarte& l : lot) {
    // Both sides compare bare identifiers, before encoding. The scan does not stop at a match, so
    // if two cards shared an ID the last one would be used.
    const Carte* carte = nullptr;
    for (const Carte& c : cartes) {
      if (c.ID == l.CarteID) { carte = &c; }
    }
    if (carte == nullptr) { continue; }
    json::object e = CarteVue(*carte);
    // The card's view is copied key by key because a new key always lands at the end of an object:
    // setting rang and resultat on e itself would put them after video_ref.
    json::object vue;
    // rang and resultat fall between nb_revisions and statut in byte order.
    for (auto& [cle, valeur] : e) {
      if (cle == "statut") {
        vue["rang"] = l.Rang;
        vue["resultat"] = l.Resultat;
      }
      vue[cle] = valeur;
    }
    entrees.push_back(std::move(vue));
  }
  return json::object{{"id", EncoderID(Domaine::Seance, s.ID)},
                      {"lot", std::move(entrees)},
                      {"numero", s.Numero},
                      {"position", s.Position},
                      {"statut", s.Statut}};
}

}  // namespace solo
