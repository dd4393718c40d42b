#pragma once
// The method and path-pattern multiplexer behind every route.
//
// Patterns read "[METHOD ]/path": literal segments, "{name}" for one segment, "{name...}" for the
// rest of the path (last only), "{$}" for the exact end, and a trailing "/" for the whole subtree.
// The most specific pattern serves a request; two patterns that may serve the same request with
// neither more specific are refused when registered. Built once at start-up, then only read, so
// any number of requests may be matched at once.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/http.hpp"

namespace plateforme {

class Routeur : public Multiplexeur {
 public:
  Routeur();
  ~Routeur() override;
  Routeur(const Routeur&) = delete;
  Routeur& operator=(const Routeur&) = delete;

  // Throws std::logic_error for a malformed pattern or one that conflicts with a registered one.
  void Handle(std::string_view motif, Handler h, OptionsRoute options = {}) override;

  // Answers the request: the route's handler with Parametres filled, or the multiplexer's own
  // 301, 404 or 405.
  void Servir(Reponse& w, const Requete& r) const;
  // The same, as the root handler of a server; the router must outlive it.
  Handler CommeHandler() const;

  // The body bound of the route that would serve this method and raw path (default bound when none).
  std::size_t CorpsMax(std::string_view methode, std::string_view chemin_brut) const;
  // The options of the route that would serve it; the defaults when none does.
  OptionsRoute OptionsPour(std::string_view methode, std::string_view chemin_brut) const;
  // Every registered pattern as written, in registration order (tests walk the route table).
  std::vector<std::string> Motifs() const;

  struct Motif;
  struct Noeud;

 private:
  struct Resolution;
  Resolution Resoudre(std::string_view methode, std::string_view chemin_brut, std::vector<std::string>* valeurs) const;
  static void RemplirParametres(const Motif& motif, std::vector<std::string>& valeurs, const Requete& r);

  std::vector<std::unique_ptr<Motif>> motifs_;
  std::unique_ptr<Noeud> racine_;
};

}  // namespace plateforme
