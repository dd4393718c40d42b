#pragma once
// The S3 test peer (tests/pairs/s3.js, which checks every signature as S3 does) in a folder of its
// own, with a client signed with the peer's one key; and the requests a browser sends straight to
// a store's address.
#include <curl/curl.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/client/s3.hpp"
#include "tests/support/pair_node.hpp"

namespace soutien {

class PairS3 {
 public:
  // The folder is named after `nom`, the process and the running test.
  static std::expected<std::unique_ptr<PairS3>, std::string> Demarrer(std::string_view nom);
  // Stops the peer, then removes its folder.
  ~PairS3();
  PairS3(const PairS3&) = delete;
  PairS3& operator=(const PairS3&) = delete;

  const std::string& Point() const { return point_; }  // "http://127.0.0.1:<port>"
  const std::shared_ptr<const plateforme::ClientS3>& Client() const { return client_; }

  // What the server asked of the peer since the faults were last programmed.
  struct Releve {
    int Appels = 0;                                // every request
    int Listages = 0;                              // the listing pages
    std::vector<std::vector<std::string>> Lots{};  // each multi-object delete's keys, in order
  };
  // The faults the peer shows from now on, as s3.js reads them ("{}": none); the count starts afresh.
  void Programmer(std::string_view pannes) const;
  Releve Relever() const;

 private:
  PairS3() = default;
  std::filesystem::path dossier_{};
  std::unique_ptr<PairNode> pair_{};
  std::string point_{};
  std::shared_ptr<const plateforme::ClientS3> client_{};
};

struct EnvoiDirect {
  long statut = 0;
  std::string corps{};
  std::string erreur{};  // curl's, when the request did not complete
};

// One request to `url`: PUT and POST carry `corps`, HEAD asks for the headers alone. `entetes`
// are "Name: value" lines ("Name:" takes out a header curl would add). `poignee`: a handle kept
// between calls, as a browser keeps its connection; without one the call opens its own.
EnvoiDirect EnvoyerDirect(std::string_view methode, const std::string& url, std::string_view corps = {},
                          const std::vector<std::string>& entetes = {}, CURL* poignee = nullptr);

}  // namespace soutien
