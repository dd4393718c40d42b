#pragma once
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/json.hpp"

// A view written once for two ends: the JSON text of an answer, or a tree a caller still changes.
// Both ends take the same calls in the same order; a container is opened, filled key by key (or
// element by element) and closed. Keys go out in the order given: views give them in byte order.

// Straight into the text, byte for byte what EncoderJSON writes for the same tree, without the tree:
// for the answers too large or too frequent to build twice.
class EcrivainJSON {
 public:
  explicit EcrivainJSON(std::string& sortie) : s_(sortie) {}
  void Objet();
  void FinObjet();
  void Tableau();
  void FinTableau();
  void Cle(std::string_view cle);
  void Chaine(std::string_view s);
  void Entier(std::int64_t n);
  void Reel(double x);
  void Booleen(bool b);
  void Nul();
  void Temps(std::chrono::system_clock::time_point t);  // as TempsRFC3339 writes it
  void Valeur(const boost::json::value& v);              // a value already built as a tree
  void ValeurEcrite(std::string_view texte);             // a value already written by another writer

 private:
  void avant();
  void ouvrir(char c);
  void fermer(char c);
  std::string& s_;
  bool virgule_ = false;  // a value precedes at this level: the next key or element needs a comma
};

// The same calls building a tree, with the kinds the values were given as.
class ConstructeurJSON {
 public:
  void Objet() { ouvrir(boost::json::object()); }
  void FinObjet() { pile_.pop_back(); }
  void Tableau() { ouvrir(boost::json::array()); }
  void FinTableau() { pile_.pop_back(); }
  void Cle(std::string_view cle) { cle_.assign(cle); }
  void Chaine(std::string_view s) { poser(boost::json::string(s)); }
  void Entier(std::int64_t n) { poser(n); }
  void Reel(double x) { poser(x); }
  void Booleen(bool b) { poser(b); }
  void Nul() { poser(nullptr); }
  void Temps(std::chrono::system_clock::time_point t) { poser(boost::json::string(TempsRFC3339(t))); }
  void Valeur(const boost::json::value& v) { poser(v); }

  // The finished tree (the first value given, with everything put in it).
  boost::json::value Resultat() && { return std::move(racine_); }

 private:
  boost::json::value* poser(boost::json::value v);
  void ouvrir(boost::json::value v) { pile_.push_back(poser(std::move(v))); }
  boost::json::value racine_{};
  std::vector<boost::json::value*> pile_{};  // the open containers, innermost last
  std::string cle_{};
};

// Text that may be empty: the text, or null when empty.
template <class E>
void ChaineOuNul(E& e, std::string_view s) {
  return s.empty() ? e.Nul() : e.Chaine(s);
}
