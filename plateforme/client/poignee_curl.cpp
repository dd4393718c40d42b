/*
 * Makes libcurl handles with the shared options already set, and turns a failed transfer into
 * text. A caller opens a handle with its own error buffer, adds its address and body, performs the
 * transfer, then gives the same buffer to DetailCurl.
 */
#include "plateforme/client/poignee_curl.hpp"

#include "plateforme/client/curl_init.hpp"

namespace plateforme {

PoigneeCurl OuvrirCurl(const ReglagesCurl& r, char (&tamponErreur)[CURL_ERROR_SIZE]) {
  InitialiserCurl();
  PoigneeCurl h(curl_easy_init());
  if (!h) { return h; }
  const char* protocoles = r.Protocoles == ProtocolesCurl::Courrier ? "smtp" : "http,https";
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocoles);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocoles);
  // A redirect would carry the request's headers (a signature, a token) to wherever the answer points.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.DelaiConnexion.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(r.DelaiTotal.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Emptied first because libcurl may fail without writing any text, and DetailCurl takes a
  // leading NUL as the sign to fall back on the code's text.
  tamponErreur[0] = '\0';
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, tamponErreur);
  return h;
}

std::string DetailCurl(CURLcode code, const char (&tamponErreur)[CURL_ERROR_SIZE]) {
  return tamponErreur[0] != '\0' ? std::string(tamponErreur) : std::string(curl_easy_strerror(code));
}

}  // namespace plateforme
