// The personal-data export's keys: each area writes its own from its own reads. Adding a table to
// an area means adding its keys to that area's list.
#include <memory>
#include <stdexcept>

#include "internal/canal/export_personnel.hpp"
#include "internal/coeur/export_personnel.hpp"
#include "internal/identite/export_personnel.hpp"
#include "internal/social/export_personnel.hpp"
#include "internal/solo/export_personnel.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"
#include "racine/depot/composite.hpp"

void Depot::DeclarerCleExport(CleDocument c) {
  const std::string cle = c.Cle;
  if (!cles_.emplace(cle, std::move(c)).second) {
    throw std::logic_error("clé de l'export déclarée deux fois : " + cle);
  }
}

void Depot::DeclarerSectionsDesZones() {
  Depot& d = *this;
  const solo::LecturesExport carnet{.Videos = d, .Lecteur = d, .Qualification = d, .Analyses = d,
                                    .Entrainements = d, .Playlists = d, .Seances = d, .Reglages = d, .Usage = d};
  // The other side of a contact or a share shows by its public initial only.
  auto pseudos = std::make_shared<comptesPseudonymes>(d);
  for (auto zone : {identite::ClesExport(d, d), solo::ClesExport(carnet), social::ClesExport(d, pseudos),
                    canal::ClesExport(d, d), coeur::ClesExport(d)}) {
    for (CleDocument& c : zone) { DeclarerCleExport(std::move(c)); }
  }
}
