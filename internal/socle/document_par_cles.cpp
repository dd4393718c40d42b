#include "internal/socle/document_par_cles.hpp"

#include <boost/json.hpp>
#include <utility>

#include "internal/socle/json.hpp"

void DocumentEnTexte::Poser(std::string_view cle, boost::json::value v) {
  TrierPartout(v);
  pieces_[std::string(cle)].e.Valeur(v);
}

DocumentEnTexte::piece& DocumentEnTexte::liste(std::string_view cle) {
  if (auto p = pieces_.find(cle); p != pieces_.end()) { return p->second; }
  piece& p = pieces_[std::string(cle)];
  p.e.Tableau();
  p.liste = true;
  return p;
}

void DocumentEnTexte::Liste(std::string_view cle) { liste(cle); }

void DocumentEnTexte::Ajouter(std::string_view cle, boost::json::value v) {
  TrierPartout(v);
  liste(cle).e.Valeur(v);
}

std::string DocumentEnTexte::Texte() && {
  std::size_t taille = 2;
  for (const auto& [cle, p] : pieces_) { taille += cle.size() + p.texte.size() + 5; }
  std::string corps;
  corps.reserve(taille);
  EcrivainJSON e(corps);
  e.Objet();
  for (auto& [cle, p] : pieces_) {
    if (p.liste) { p.e.FinTableau(); }
    e.Cle(cle);
    e.ValeurEcrite(p.texte);
    std::string().swap(p.texte);  // the joined piece no longer waits beside the body
  }
  e.FinObjet();
  return corps;
}
