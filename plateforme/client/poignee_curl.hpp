#pragma once
// The one place a libcurl handle is made. Its safety options are set here and nowhere else: a
// client that set them itself would drift from the others, and one forgotten option is a request
// sent where it must not go, or a transfer that never ends.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace plateforme {

struct LibererCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using PoigneeCurl = std::unique_ptr<CURL, LibererCurl>;

// The only schemes a handle may use, for its address and for any redirect.
enum class ProtocolesCurl { Web, Courrier };  // http and https; smtp

struct ReglagesCurl {
  ProtocolesCurl Protocoles = ProtocolesCurl::Web;
  // Both must be positive: libcurl reads 0 as "no time-out", so the caller refuses a spent deadline first.
  std::chrono::milliseconds DelaiConnexion{};
  std::chrono::milliseconds DelaiTotal{};
};

// A handle limited to those schemes, following no redirect, checking the peer's certificate and its
// name, bounded by both time-outs, without signals (it runs on worker threads), writing its error
// text into `tamponErreur`, which must outlive the handle's transfers. Empty when libcurl has no
// handle to give.
PoigneeCurl OuvrirCurl(const ReglagesCurl& r, char (&tamponErreur)[CURL_ERROR_SIZE]);

// What went wrong in libcurl's words: the error buffer's text when it has one, else the code's.
std::string DetailCurl(CURLcode code, const char (&tamponErreur)[CURL_ERROR_SIZE]);

}  // namespace plateforme
