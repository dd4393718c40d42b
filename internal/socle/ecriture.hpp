#pragma once
// The answer writers: every answer of the server goes through them, on the response a handler was
// handed. They know the response only by its interface, and the response knows nothing of them.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

// JSON content type, HTML-safe escaping, one trailing newline.
void WriteJSON(Reponse& w, int statut, const boost::json::value& v);
// An object or array written as it stands: through the value overload it would be copied whole first.
void WriteJSON(Reponse& w, int statut, const boost::json::object& o);
void WriteJSON(Reponse& w, int statut, const boost::json::array& a);
// A body already written as JSON text (EcrivainJSON), taken as it is.
void WriteJSONTexte(Reponse& w, int statut, std::string texte);
void WriteErr(Reponse& w, int statut, std::string_view message);
void WriteErrCode(Reponse& w, int statut, std::string_view code, std::string_view message);
// Retry-After first, when the refusal carries a delay, then the error body.
void WriteRefus(Reponse& w, const Refus& r);
// A status with no body (204, or a redirect together with a Location header).
void WriteVide(Reponse& w, int statut);
void WriteRedirection(Reponse& w, int statut, std::string_view adresse);
