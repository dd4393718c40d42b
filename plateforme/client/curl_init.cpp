#include "plateforme/client/curl_init.hpp"

#include <curl/curl.h>

#include <mutex>

namespace plateforme {

void InitialiserCurl() {
  // curl_global_init is not safe to race with itself or with a handle being created.
  static std::once_flag fait;
  std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace plateforme
