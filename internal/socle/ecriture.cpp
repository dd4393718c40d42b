// Every JSON answer of the server goes through WriteJSON.
#include "internal/socle/ecriture.hpp"

#include <boost/json.hpp>

#include <string>

#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"

namespace {

// Shared by the three overloads, so that an object or an array is encoded directly instead of
// being wrapped in a value first.
template <class J>
void ecrireJSON(Reponse& w, int statut, const J& j) {
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(statut);
  std::string corps = EncoderJSON(j);
  corps.push_back('\n');
  w.Ecrire(corps);
}

}  // namespace

void WriteJSON(Reponse& w, int statut, const boost::json::value& v) { ecrireJSON(w, statut, v); }
void WriteJSON(Reponse& w, int statut, const boost::json::object& o) { ecrireJSON(w, statut, o); }
void WriteJSON(Reponse& w, int statut, const boost::json::array& a) { ecrireJSON(w, statut, a); }

// Takes text that is already JSON and sends it as it stands, adding only the final newline.
void WriteJSONTexte(Reponse& w, int statut, std::string texte) {
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(statut);
  texte.push_back('\n');
  // The move replaces the whole body, so it is taken only while the body is empty.
  if (w.Corps().empty()) {
    w.CorpsModifiable() = std::move(texte);  // a page of the gallery is not copied once more
  } else {
    w.Ecrire(texte);
  }
}

// The message goes through the encoder, so quotes or line breaks in it are escaped.
void WriteErr(Reponse& w, int statut, std::string_view message) {
  WriteJSON(w, statut, boost::json::object{{"error", message}});
}

// Keys in byte order, as every map-built object is written: {"code":…,"error":…}.
void WriteErrCode(Reponse& w, int statut, std::string_view code, std::string_view message) {
  WriteJSON(w, statut, boost::json::object{{"code", code}, {"error", message}});
}

// Retry-After is set before the two forms part, so both carry it. An empty code gives an answer
// without the "code" key rather than with an empty one.
void WriteRefus(Reponse& w, const Refus& r) {
  if (r.ReessayerDans) { w.DefinirEnTete("Retry-After", std::to_string(r.ReessayerDans->count())); }
  if (r.Code.empty()) { return WriteErr(w, r.Statut, r.Message); }
  WriteErrCode(w, r.Statut, r.Code, r.Message);
}

// Status alone: no body and no Content-Type.
void WriteVide(Reponse& w, int statut) { w.EcrireStatut(statut); }

// The address is written as given; keeping it on this site is up to the caller, for instance
// through CheminRetour.
void WriteRedirection(Reponse& w, int statut, std::string_view adresse) {
  w.DefinirEnTete("Location", adresse);
  w.EcrireStatut(statut);
}
