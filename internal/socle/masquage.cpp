/*
 * Masks secrets in text by first listing the forms each one can take once encoded, then replacing
 * those forms one after another. OrthographesDuSecret builds the list from the two encoders,
 * percent and JSON; MasquerSecrets merges the lists of all its secrets and runs remplacerTout once
 * per form. Order matters throughout: a longer form has to be replaced before a shorter one it may
 * contain.
 */
#include "internal/socle/masquage.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace {

constexpr std::string_view kMasque = "***";

bool nonReserve(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// `garder`: the bytes a form encoder may leave as they are besides the unreserved ones ("*" for
// the HTML form encoding); `espacePlus`: a space written "+".
std::string pourcents(std::string_view s, bool minuscules, bool espacePlus, std::string_view garder) {
  std::string out;
  // Read as unsigned, so a byte of a multi-byte character formats as two digits: 0xC3 gives "%C3".
  for (unsigned char c : s) {
    if (nonReserve(c) || garder.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == ' ' && espacePlus) {
      out += '+';
    } else {
      out += minuscules ? fmt::format("%{:02x}", c) : fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string json(std::string_view s, bool barreEchappee) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += barreEchappee ? "\\/" : "/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // With c unsigned, bytes from 0x80 up are not mistaken for control characters and UTF-8
        // text passes through unchanged.
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void remplacerTout(std::string& texte, std::string_view motif) {
  // The search resumes after the mask just written, so a motif such as "*" cannot match inside it
  // and loop forever. The motif must not be empty, which OrthographesDuSecret ensures by giving no
  // form for an empty secret.
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + kMasque.size())) {
    texte.replace(p, motif.size(), kMasque);
  }
}

}  // namespace

std::vector<std::string> OrthographesDuSecret(std::string_view secret) {
  if (secret.empty()) { return {}; }
  std::vector<std::string> o{std::string(secret), json(secret, false), json(secret, true)};
  for (bool minuscules : {false, true}) {
    for (bool espacePlus : {false, true}) {
      // For "a b*" the upper-case pass gives "a%20b%2A", "a%20b*", "a+b%2A" and "a+b*".
      o.push_back(pourcents(secret, minuscules, espacePlus, ""));
      o.push_back(pourcents(secret, minuscules, espacePlus, "*"));
    }
  }
  // Ties are broken by content to bring equal strings together, since std::unique drops only
  // neighbours. A secret of plain letters yields eleven equal forms, reduced to one.
  std::sort(o.begin(), o.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  o.erase(std::unique(o.begin(), o.end()), o.end());
  return o;
}

std::string MasquerSecrets(std::string_view texte, std::initializer_list<std::string_view> secrets) {
  std::vector<std::string> toutes;
  for (std::string_view s : secrets) {
    auto o = OrthographesDuSecret(s);
    toutes.insert(toutes.end(), o.begin(), o.end());
  }
  // Each list arrives sorted, but their concatenation is not. With the secrets "ab" and "abcd",
  // replacing "ab" first would turn "abcd" into "***cd".
  std::stable_sort(toutes.begin(), toutes.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(texte);
  for (const std::string& motif : toutes) { remplacerTout(out, motif); }
  return out;
}
