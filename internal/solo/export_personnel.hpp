#pragma once
// The notebook's sections of the personal-data export: the videos with what hangs on them, practice,
// the catalogue and the settings, each through the view its own routes answer.
#include <expected>
#include <string>

#include "internal/solo/analyses.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/reglages_lecture.hpp"
#include "internal/solo/seances.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace solo {

// What the notebook's sections read, each through its port.
struct LecturesExport {
  DepotVideos& Videos;
  DepotLecteur& Lecteur;
  DepotQualification& Qualification;  // sheets, teachers, personal places and events
  DepotAnalyses& Analyses;
  DepotEntrainements& Entrainements;
  DepotPlaylists& Playlists;
  DepotSeances& Seances;
  DepotReglagesLecture& Reglages;
  DepotUsageStockage& Usage;
};

// "videos" and "analyses".
std::expected<void, Erreur> ExporterVideos(const LecturesExport& d, const Contexte& ctx, const std::string& compteID,
                                           SortieDocument& doc);
// "cartes", "entrainements", "playlists", "seances_composees".
std::expected<void, Erreur> ExporterPratique(const LecturesExport& d, const Contexte& ctx,
                                             const std::string& compteID, SortieDocument& doc);
// "profs", "lieux_nommes", "evenements", "etiquettes", "reglages_de_lecture", "usage_du_stockage".
std::expected<void, Erreur> ExporterCatalogue(const LecturesExport& d, const Contexte& ctx,
                                              const std::string& compteID, SortieDocument& doc);

}  // namespace solo
