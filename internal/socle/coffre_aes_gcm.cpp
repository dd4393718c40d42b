/*
 * Seals and opens stored texts with AES-256-GCM through OpenSSL, and reads the key from its
 * written form. Sceller packs the marker, then the base64 of nonce, cipher text and tag; Ouvrir
 * cuts that same layout and feeds the same context, so the two must change together.
 */
#include "internal/socle/coffre_aes_gcm.hpp"

#include <openssl/evp.h>

#include <memory>

#include "internal/socle/secrets.hpp"

namespace {

// Ouvrir tells sealed values by this prefix alone: with another marker, values already sealed
// would come back unopened, as if they were plain text.
constexpr std::string_view kMarqueScelle = "aesgcm1:";
constexpr std::size_t kNonce = 12;
constexpr std::size_t kEtiquette = 16;

struct LibererCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxChiffre = std::unique_ptr<EVP_CIPHER_CTX, LibererCtx>;

const unsigned char* octetsDe(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* octetsDe(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::expected<std::string, Erreur> CoffreAESGCM::Sceller(std::string_view clair, std::string_view contexte) const {
  // A fresh nonce for each call, since GCM breaks down when one repeats under the same key. It is
  // no secret and is stored in front of the cipher text.
  const std::string nonce = OctetsAleatoires(kNonce);
  std::string chiffre(clair.size(), '\0');
  unsigned char etiquette[kEtiquette];
  CtxChiffre c(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  // The chain stops at its first failed call. The nonce length is set before key and nonce are
  // given, and the context goes in before the text, with a null output that marks it as
  // authenticated only.
  const bool ok =
      c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, octetsDe(cle_), octetsDe(nonce)) == 1 &&
      EVP_EncryptUpdate(c.get(), nullptr, &n, octetsDe(contexte), static_cast<int>(contexte.size())) == 1 &&
      EVP_EncryptUpdate(c.get(), octetsDe(chiffre), &n, octetsDe(clair), static_cast<int>(clair.size())) == 1 &&
      EVP_EncryptFinal_ex(c.get(), octetsDe(chiffre) + n, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEtiquette), etiquette) == 1;
  if (!ok) { return std::unexpected(Erreur("jeton HelloAsso : chiffrement impossible")); }
  // A 5-byte text gives 12 + 5 + 16 = 33 bytes, hence 44 base64 characters after the marker.
  const std::string tout = nonce + chiffre + std::string(reinterpret_cast<const char*>(etiquette), kEtiquette);
  return std::string(kMarqueScelle) + EncoderBase64(tout);
}

std::expected<std::string, Erreur> CoffreAESGCM::Ouvrir(std::string_view stocke, std::string_view contexte) const {
  if (!stocke.starts_with(kMarqueScelle)) { return std::string(stocke); }
  auto tout = DecoderBase64(stocke.substr(kMarqueScelle.size()));
  // Below 28 bytes the subtraction that cuts out the cipher text would wrap around; exactly 28 is
  // a sealed empty text.
  if (!tout || tout->size() < kNonce + kEtiquette) {
    return std::unexpected(Erreur("jeton HelloAsso scellé illisible"));
  }
  const std::string_view t(*tout);
  const std::string_view nonce = t.substr(0, kNonce), chiffre = t.substr(kNonce, t.size() - kNonce - kEtiquette);
  std::string etiquette(t.substr(t.size() - kEtiquette));
  std::string clair(chiffre.size(), '\0');
  CtxChiffre c(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  // The tag must be set before the final call, which checks it. The clear text is already filled
  // in by then, so it may only be returned once the whole chain has succeeded.
  const bool ok =
      c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
      EVP_DecryptInit_ex(c.get(), nullptr, nullptr, octetsDe(cle_), octetsDe(nonce)) == 1 &&
      EVP_DecryptUpdate(c.get(), nullptr, &n, octetsDe(contexte), static_cast<int>(contexte.size())) == 1 &&
      EVP_DecryptUpdate(c.get(), octetsDe(clair), &n, octetsDe(chiffre), static_cast<int>(chiffre.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kEtiquette), etiquette.data()) == 1 &&
      EVP_DecryptFinal_ex(c.get(), octetsDe(clair) + n, &fin) == 1;
  // A changed key, a changed value or a value moved from another row all end here.
  if (!ok) { return std::unexpected(Erreur("jeton HelloAsso scellé : authentification refusée")); }
  return clair;
}

std::optional<std::string> CleAESDepuisTexte(std::string_view texte) {
  // 64 characters of base64 hold at least 46 bytes, never 32, so trying hexadecimal first hides no
  // valid base64 key.
  if (texte.size() == 64) {
    if (auto h = DecoderHex(texte)) { return h; }
  }
  // 32 bytes take 44 characters with padding and 43 without; the size test drops texts that decode
  // to another length.
  for (Base64 v : {Base64::Standard, Base64::StandardSansRemplissage, Base64::URL, Base64::URLSansRemplissage}) {
    auto b = DecoderBase64(texte, v);
    if (b && b->size() == 32) { return b; }
  }
  return std::nullopt;
}
