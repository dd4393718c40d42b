/*
 * Makes a space's invitation code from random bytes, written in hexadecimal with its letters
 * raised to upper case.
 */
#include "internal/canal/espaces.hpp"

#include "internal/socle/secrets.hpp"

namespace canal {

std::string NouveauCodeEspace() {
  std::string code = EncoderHex(OctetsAleatoires(5));
  for (char& c : code) {
    if (c >= 'a' && c <= 'f') { c = static_cast<char>(c - 'a' + 'A'); }
  }
  return code;
}

}  // namespace canal
