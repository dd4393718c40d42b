// The vocabulary's part of an account's erasure in memory: the dances it set aside and the glossary
// versions it published stay, their author's address rewritten.
#include "internal/commun/depot_memoire.hpp"

namespace commun {

namespace {

constexpr std::string_view kPseudonyme = "compte supprimé";

}  // namespace

void VocabulaireMemoire::OublierCompteVerrouille(const std::string& email) {
  if (email.empty()) { return; }
  for (auto& [_, d] : mem_.DansesEcartees) {
    if (d.Par == email) { d.Par = kPseudonyme; }
  }
  for (auto& v : mem_.VersionsGlossaire) {
    if (v.PubliePar == email) { v.PubliePar = kPseudonyme; }
  }
}

}  // namespace commun
