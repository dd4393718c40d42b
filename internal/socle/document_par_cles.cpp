/*
 * Passes a document's text on piece by piece and sets a separately written list inside an object
 * built as a tree. The tree is sorted first, then Ouvrir and Fermer walk the same keys and split
 * them around the list's key.
 */
#include "internal/socle/document_par_cles.hpp"

#include <boost/json.hpp>
#include <utility>

#include "internal/socle/json.hpp"

void DocumentEnFlux::Valeur(boost::json::value v) {
  TrierPartout(v);
  e_.Valeur(v);
}

std::expected<void, Erreur> DocumentEnFlux::Element(boost::json::value v) {
  Valeur(std::move(v));
  return {};
}

void DocumentEnFlux::Remettre(std::string& morceau) {
  morceau += texte_;
  // The writer only appends: emptying its text between two calls leaves its state whole.
  texte_.clear();
}

std::chrono::system_clock::time_point DocumentEnFlux::Maintenant() {
  // Read once and kept, so that later calls on this document get the same instant.
  if (!maintenant_) { maintenant_ = std::chrono::system_clock::now(); }
  return *maintenant_;
}

ObjetAutourDeListe::ObjetAutourDeListe(boost::json::object vue, std::string_view cle)
    : vue_(std::make_unique<boost::json::value>(std::move(vue))), cle_(cle) {
  // Ouvrir stops at the first greater key, which is only right on sorted keys.
  TrierPartout(*vue_);
}

ObjetAutourDeListe::~ObjetAutourDeListe() = default;

void ObjetAutourDeListe::Ouvrir(EcrivainJSON& e) {
  e.Objet();
  // With keys a and c around list b, this writes a, then b's key; Fermer writes c.
  for (const auto& [k, valeur] : vue_->as_object()) {
    if (std::string_view(k) > cle_) { break; }
    e.Cle(k);
    e.Valeur(valeur);
  }
  e.Cle(cle_);
}

void ObjetAutourDeListe::Fermer(EcrivainJSON& e) {
  for (const auto& [k, valeur] : vue_->as_object()) {
    if (std::string_view(k) < cle_) { continue; }
    e.Cle(k);
    e.Valeur(valeur);
  }
  e.FinObjet();
}

std::expected<void, Erreur> EcrireAvecListe(DocumentEnFlux& doc, boost::json::object vue, std::string_view cle,
                                            const std::function<std::expected<void, Erreur>()>& ecrire) {
  ObjetAutourDeListe autour(std::move(vue), cle);
  autour.Ouvrir(doc.Ecrivain());
  // On an error the object stays unclosed: the document ends there and the caller must give it up.
  if (auto ok = EcrireEnListe(doc, ecrire); !ok) { return ok; }
  autour.Fermer(doc.Ecrivain());
  return {};
}
