/*
 * Wraps each handler in a lambda whose capture retenu, never read, keeps the group alive.
 */
#include "racine/retenue.hpp"

#include <utility>

void multiplexeurQuiRetient::Handle(std::string_view motif, Handler h, OptionsRoute options) {
  mux_.Handle(motif, [retenu = retenu_, h = std::move(h)](Reponse& w, const Requete& r) { h(w, r); }, options);
}
