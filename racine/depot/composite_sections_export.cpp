// The personal-data export's sections, in the declared order: each area writes its own keys from its
// own reads. Adding a table to an area means adding its keys to that area's section.
#include <memory>

#include "internal/canal/export_personnel.hpp"
#include "internal/coeur/export_personnel.hpp"
#include "internal/identite/export_personnel.hpp"
#include "internal/social/export_personnel.hpp"
#include "internal/solo/export_personnel.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"
#include "racine/depot/composite.hpp"

void Depot::DeclarerSectionsDesZones() {
  Depot& d = *this;
  const solo::LecturesExport carnet{.Videos = d, .Lecteur = d, .Qualification = d, .Analyses = d,
                                    .Entrainements = d, .Playlists = d, .Seances = d, .Reglages = d, .Usage = d};
  // The other side of a contact or a share shows by its public initial only.
  auto pseudos = std::make_shared<comptesPseudonymes>(d);
  sections_ = {
      [&d](const Contexte& ctx, const std::string& id, auto& doc) {
        return identite::ExporterIdentites(d, d, ctx, id, doc);
      },
      std::bind_front(solo::ExporterVideos, carnet),
      [&d, pseudos](const Contexte& ctx, const std::string& id, auto& doc) {
        return social::ExporterContactsEtPartages(d, *pseudos, ctx, id, doc);
      },
      [&d](const Contexte& ctx, const std::string& id, auto& doc) { return canal::ExporterEspaces(d, ctx, id, doc); },
      [&d](const Contexte& ctx, const std::string& id, auto& doc) { return canal::ExporterLiaisons(d, ctx, id, doc); },
      [&d](const Contexte& ctx, const std::string& id, auto& doc) { return coeur::ExporterLieux(d, ctx, id, doc); },
      std::bind_front(solo::ExporterPratique, carnet),
      [&d](const Contexte& ctx, const std::string& id, auto& doc) {
        return coeur::ExporterRencontres(d, ctx, id, doc);
      },
      std::bind_front(solo::ExporterCatalogue, carnet),
  };
}
