#pragma once
// The watermark written on copies of an account's videos: the brand, then the first group of the
// account's public identifier, so a copy that leaks says whose it was.
#include <regex>
#include <string>

namespace marque {

// A public account identifier: its first group is the part the watermark carries.
inline const std::regex& MotifCompte() {
  static const std::regex motif("^comp_([0-9a-f]{8})");
  return motif;
}
// The first group of a bare UUID.
inline const std::regex& MotifUUID() {
  static const std::regex motif("^([0-9a-f]{8})-");
  return motif;
}

// "Velkor · " and the eight digits, or the bare brand when the identifier has another shape.
inline std::string Filigrane(const std::string& idPublicCompte) {
  std::smatch m;
  if (std::regex_search(idPublicCompte, m, MotifCompte())) { return "Velkor · " + m[1].str(); }
  return "Velkor";
}

}  // namespace marque
