/*
 * One loop serves both public encoders, which differ only in whether '/' passes through. It works
 * byte by byte, so a multi-byte UTF-8 character gives several escapes.
 */
#include "internal/socle/pourcent.hpp"

namespace {

bool nonReserve(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string encoder(std::string_view texte, bool garderBarres) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(texte.size());
  for (char c : texte) {
    // A negative char would index outside kHex; as unsigned, 0xE9 gives "%E9".
    const auto u = static_cast<unsigned char>(c);
    if (nonReserve(u) || (garderBarres && c == '/')) {
      s.push_back(c);
    } else {
      s += {'%', kHex[u >> 4], kHex[u & 0xF]};
    }
  }
  return s;
}

}  // namespace

std::string EncoderComposant(std::string_view texte) { return encoder(texte, false); }

std::string EncoderChemin(std::string_view texte) { return encoder(texte, true); }
