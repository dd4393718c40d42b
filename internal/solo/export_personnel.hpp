#pragma once
// The notebook's keys of the personal-data export: the videos with what hangs on them, practice,
// the catalogue and the settings, each through the view its own routes answer.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "internal/socle/document_par_cles.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/reglages_lecture.hpp"
#include "internal/solo/seances.hpp"

namespace solo {

// What the notebook's keys read, each through its port.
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

// One video with its markers and its sheet.
boost::json::object VueVideoExportee(const Video& v, const std::vector<Marqueur>& marqueurs,
                                     const std::optional<Qualification>& qualification, const std::vector<Prof>& profs);
// One analysis trace: its results stay with the analysis service.
boost::json::object VueAnalyseExportee(const Analyse& a, const std::string& videoID);
// One session of a training with its lot.
boost::json::object VueSeanceDEntrainementExportee(const SeanceEntrainement& s, const std::vector<LotCarte>& lot);

// "videos", "analyses"; "cartes", "entrainements", "playlists", "seances_composees"; "profs",
// "lieux_nommes", "evenements", "etiquettes", "reglages_de_lecture", "usage_du_stockage".
std::vector<CleDocument> ClesExport(const LecturesExport& d);

}  // namespace solo
