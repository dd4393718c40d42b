/*
 * Mounts the playback settings routes, whose teacher check reuses the notebook's own ownership
 * rule. The group chains three parts: the resolver, the check over it, and the handlers over the
 * check.
 */
#include "racine/cablage/reglages_lecture.hpp"

#include <memory>

#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/profs_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::string, Refus> profsDuCompte::MienParLURL(const Requete& r, const Compte& c) {
  auto prof = solo::ProfPossede(r, c, resolus_);
  // The refusal goes back as the notebook made it, so both areas answer alike.
  if (!prof) { return std::unexpected(std::move(prof.error())); }
  return prof->ID;
}

namespace {

// Built once at start-up; the routes hold it.
struct groupeReglages {
  explicit groupeReglages(Serveur& s)
      : resolus(*s.depot, *s.depot, *s.depot), profs(resolus), handlers{*s.depot, profs, *s.depot} {}
  groupeReglages(const groupeReglages&) = delete;
  groupeReglages& operator=(const groupeReglages&) = delete;

  // Keep this order: profs holds a reference to resolus, and the handlers receive profs.
  solo::CarnetsResolusParFusion resolus;
  profsDuCompte profs;
  solo::HandlersReglages handlers;
};

}  // namespace

void enregistrerRoutesReglagesLecture(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeReglages>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesReglagesLecture(m, groupe->handlers, s);
}
