#pragma once
// The answers the test client notes for the check against docs/openapi.json (client_http.cpp).

namespace soutien {

// While one lives, the answers its thread gets are not noted: for a case that gives the server a part
// of its own, a test double's section, which the document rightly does not describe.
class SansNoterLesReponses {
 public:
  SansNoterLesReponses();
  ~SansNoterLesReponses();
  SansNoterLesReponses(const SansNoterLesReponses&) = delete;
  SansNoterLesReponses& operator=(const SansNoterLesReponses&) = delete;
};

}  // namespace soutien
