/*
 * Both writers take the same calls, one appending JSON text to a string it doesn't own, the other
 * growing a tree. The text writer needs no stack: one flag tells whether a comma is due. Objet,
 * Cle a, Entier 1, Cle b, Entier 2 gives {"a":1,"b":2}. Neither checks nesting, so callers must
 * balance openings and closings.
 */
#include "internal/socle/ecrivains_json.hpp"

#include <boost/json.hpp>

#include "internal/socle/json_texte.hpp"

namespace json = boost::json;

void EcrivainJSON::avant() {
  if (virgule_) { s_.push_back(','); }
  virgule_ = true;
}

void EcrivainJSON::ouvrir(char c) {
  avant();
  s_.push_back(c);
  virgule_ = false;
}

void EcrivainJSON::fermer(char c) {
  s_.push_back(c);
  // The closed container is itself a value of its parent, so the next sibling needs a comma.
  virgule_ = true;
}

void EcrivainJSON::Objet() { ouvrir('{'); }
void EcrivainJSON::FinObjet() { fermer('}'); }
void EcrivainJSON::Tableau() { ouvrir('['); }
void EcrivainJSON::FinTableau() { fermer(']'); }

void EcrivainJSON::Cle(std::string_view cle) {
  avant();
  AjouterChaineJSON(s_, cle);
  s_.push_back(':');
  virgule_ = false;  // the value that follows belongs to the key
}

void EcrivainJSON::Chaine(std::string_view c) {
  avant();
  AjouterChaineJSON(s_, c);
}

void EcrivainJSON::Entier(std::int64_t n) {
  avant();
  AjouterEntierJSON(s_, n);
}

void EcrivainJSON::Reel(double x) {
  avant();
  AjouterReelJSON(s_, x);
}

void EcrivainJSON::Booleen(bool b) {
  avant();
  s_ += b ? "true" : "false";
}

void EcrivainJSON::Nul() {
  avant();
  s_ += "null";
}

void EcrivainJSON::Temps(std::chrono::system_clock::time_point t) {
  avant();
  char tampon[42];
  tampon[0] = '"';
  char* fin = EcrireTempsRFC3339(tampon + 1, t);
  *fin++ = '"';
  s_.append(tampon, static_cast<std::size_t>(fin - tampon));
}

void EcrivainJSON::Valeur(const json::value& v) {
  avant();
  AjouterJSON(s_, v);
}

void EcrivainJSON::ValeurEcrite(std::string_view texte) {
  avant();
  s_.append(texte);
}

// With nothing open, the value becomes the root. Pointers in pile_ stay valid because only the
// innermost open container grows.
json::value* ConstructeurJSON::poser(json::value v) {
  if (pile_.empty()) {
    racine_ = std::move(v);
    return &racine_;
  }
  json::value& haut = *pile_.back();
  if (haut.is_array()) {
    haut.get_array().push_back(std::move(v));
    return &haut.get_array().back();
  }
  // A repeated key overwrites its earlier value here.
  json::value& place = haut.get_object()[cle_];
  place = std::move(v);
  return &place;
}
