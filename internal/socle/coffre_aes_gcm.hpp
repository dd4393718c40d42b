#pragma once
// Secrets kept at rest: AES-256-GCM under a 32-byte key. A sealed value is "aesgcm1:" and the
// base64 of nonce, cipher text and tag; any other stored value is one written before sealing and
// opens as it is.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"

class CoffreAESGCM {
 public:
  explicit CoffreAESGCM(std::string cle) : cle_(std::move(cle)) {}
  // `contexte` is authenticated with the value: a value copied to another place no longer opens.
  std::expected<std::string, Erreur> Sceller(std::string_view clair, std::string_view contexte) const;
  std::expected<std::string, Erreur> Ouvrir(std::string_view stocke, std::string_view contexte) const;

 private:
  std::string cle_;  // 32 bytes
};

// 32 bytes written as 64 hexadecimal digits or in base64 (either alphabet, padded or not).
std::optional<std::string> CleAESDepuisTexte(std::string_view texte);
