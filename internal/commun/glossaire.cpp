/*
 * Binds the glossary's HTTP routes to their handlers, wrapping the administrators' ones in the
 * guard. The bindings keep a pointer to the handlers object, which must outlive the multiplexer.
 */
#include "internal/commun/glossaire.hpp"

#include <functional>

#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"

namespace commun {

void EnregistrerRoutesGlossaire(Multiplexeur& mux, HandlersGlossaire& h, Gardes& g) {
  using H = HandlersGlossaire;
  mux.Handle("GET /v0/glossaire", std::bind_front(&H::ServirGlossaire, &h));
  mux.Handle("GET /v0/glossaire/version", std::bind_front(&H::VersionDuGlossaire, &h));
  mux.Handle("GET /v0/admin/glossaire", g.Admin(std::bind_front(&H::AdminListerGlossaire, &h)));
  mux.Handle("POST /v0/admin/glossaire/termes", g.Admin(std::bind_front(&H::AdminAjouterTerme, &h)));
  // AdminActiverTerme is called here, at registration, and returns the handler that will serve the
  // requests.
  mux.Handle("POST /v0/admin/glossaire/termes/{id}/desactiver", g.Admin(h.AdminActiverTerme(false)));
  mux.Handle("POST /v0/admin/glossaire/termes/{id}/activer", g.Admin(h.AdminActiverTerme(true)));
  mux.Handle("POST /v0/admin/glossaire/publier", g.Admin(std::bind_front(&H::AdminPublierGlossaire, &h)));
}

}  // namespace commun
