/*
 * Ties one relay process to one scratch folder: the folder exists before the relay is started on
 * its journal, and outlives it.
 */
#include "tests/support/relais_smtp.hpp"

#include <unistd.h>

#include <system_error>

RelaisSMTPDeSuite::RelaisSMTPDeSuite(std::string_view prefixe)
    : Dossier(std::filesystem::temp_directory_path() / (std::string(prefixe) + std::to_string(::getpid()))) {
  std::filesystem::create_directories(Dossier);
  auto p = PairNode::Demarrer("smtp.js", {"--port", "0", "--utilisateur", "relais", "--motdepasse", "mdp-du-relais",
                                          "--journal", Journal().string()});
  if (!p) {
    Erreur = p.error();
    return;
  }
  Pair = std::move(*p);
}

RelaisSMTPDeSuite::~RelaisSMTPDeSuite() {
  Pair.reset();  // the relay first: it writes into the folder
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(Dossier, ec);
}
