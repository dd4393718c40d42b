/*
 * Wires the playback settings routes, whose teacher check is borrowed from the notebook's handlers
 * and reduced to an identifier or the refusal they gave.
 */
#include "racine/cablage/explications.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::string, Refus> profsDuCompte::MienParLURL(const Requete& r, const Compte& c) {
  auto prof = carnet_.ProfPossede(r, c);
  if (!prof) { return std::unexpected(std::move(prof.error())); }
  // The identifier comes from the record found, not from the path: after a merge the two can
  // differ.
  return prof->ID;
}

namespace {

// Built once at start-up with a notebook group of its own for the teacher check; the routes hold it.
struct groupeReglages {
  explicit groupeReglages(Serveur& s) : carnet(s), profs(carnet.handlers), handlers{*s.depot, profs, *s.depot} {}
  groupeReglages(const groupeReglages&) = delete;
  groupeReglages& operator=(const groupeReglages&) = delete;

  // Declaration order is construction order: profs refers to carnet's handlers, and handlers is
  // built from profs.
  groupeQualification carnet;
  profsDuCompte profs;
  solo::HandlersReglages handlers;
};

}  // namespace

void enregistrerRoutesReglagesLecture(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeReglages>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesReglagesLecture(m, groupe->handlers, s);
}
