/*
 * Turns a stored analysis trace into the JSON the routes answer. The detailed view starts from the
 * list entry and adds what the job service reports.
 */
#include "internal/solo/analyses_vues.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace solo {

boost::json::object AnalyseEntree(const Analyse& a) {
  boost::json::array lanes;
  for (const std::string& l : a.Lanes) { lanes.emplace_back(l); }
  return {{"cree_le", TempsRFC3339(a.CreeLe)},
          {"id", a.ID},
          {"lanes", std::move(lanes)},
          {"video_id", EncoderID(Domaine::Video, a.VideoID)}};
}

boost::json::object AnalyseVue(const Analyse& a, const std::optional<JobFacade>& job) {
  boost::json::object o = AnalyseEntree(a);
  if (!job) {
    o["statut"] = "inconnu";
    o["erreur"] = "la façade ne connaît plus cette analyse — relance-la";
  } else {
    o["statut"] = job->Statut;
    o["maj_le"] = TempsOuNul(job->MajLe);
    if (!job->Resultats.empty()) {
      // Stored as the service's own JSON: it parses back, or it was never stored.
      boost::system::error_code ec;
      // Parsed so that the results nest as JSON rather than as a quoted string; text that does not
      // parse leaves the key out.
      boost::json::value v = boost::json::parse(job->Resultats, ec);
      if (!ec) { o["resultats"] = std::move(v); }
    }
    if (!job->Erreur.empty()) { o["erreur"] = job->Erreur; }
  }
  // The keys added above come after the entry's own, so the whole object is sorted again.
  TrierCles(o);
  return o;
}

}  // namespace solo
