#pragma once
// The pieces of JSON text appended to a string, shared by EncoderJSON (json.cpp) and the view
// writers (ecrivains_json.hpp) so that both give the same bytes. A unit of its own: the writers'
// header includes json.hpp, so json.cpp cannot hold what the writers call without an include loop.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Quoted, HTML-safe: "<", ">" and "&" escaped, U+2028 and U+2029 too, an invalid byte as U+FFFD.
void AjouterChaineJSON(std::string& sortie, std::string_view s);
// The shortest digits that read back to the same double; NaN and infinities as null.
void AjouterReelJSON(std::string& sortie, double x);
void AjouterEntierJSON(std::string& sortie, std::int64_t n);
// A tree, keys in each object's own order.
void AjouterJSON(std::string& sortie, const boost::json::value& v);
void AjouterJSON(std::string& sortie, const boost::json::object& o);
void AjouterJSON(std::string& sortie, const boost::json::array& a);
// The RFC 3339 time, unquoted, written at p (at most 40 bytes); the end of what was written.
char* EcrireTempsRFC3339(char* p, std::chrono::system_clock::time_point t);
