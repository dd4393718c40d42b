// The answer writers declared in http.hpp: every JSON answer of the server goes through WriteJSON.
#include "internal/socle/http.hpp"

#include <boost/json.hpp>

#include "internal/socle/json.hpp"

void WriteJSON(Reponse& w, int statut, const boost::json::value& v) {
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(statut);
  std::string corps = EncoderJSON(v);
  corps.push_back('\n');
  w.Ecrire(corps);
}

void WriteErr(Reponse& w, int statut, std::string_view message) {
  WriteJSON(w, statut, boost::json::object{{"error", message}});
}

// Keys in byte order, as every map-built object is written: {"code":…,"error":…}.
void WriteErrCode(Reponse& w, int statut, std::string_view code, std::string_view message) {
  WriteJSON(w, statut, boost::json::object{{"code", code}, {"error", message}});
}
