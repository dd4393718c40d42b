/*
 * Signs short texts with an HMAC and checks them when they return. cleDesFlux obtains the key from
 * the store, signerFlux appends the MAC to the text, and verifierFlux recomputes it, so both calls
 * need the same key, flow name and account.
 */
#include "racine/transverse/flux_signes.hpp"

#include <fmt/core.h>

#include "internal/socle/secrets.hpp"
#include "plateforme/client/sigv4.hpp"

namespace {

constexpr std::size_t kOctetsCle = 32;

std::string mac(std::string_view cle, std::string_view flux, std::string_view compte, std::string_view texte) {
  // Names and account identifiers hold no line break, and the text comes last: no two inputs meet.
  return plateforme::HmacSha256(cle, fmt::format("velkor-flux\n{}\n{}\n{}", flux, compte, texte));
}

}  // namespace

std::expected<std::string, Erreur> cleDesFlux(const Contexte& ctx, identite::DepotClesServeur& depot) {
  // The key travels as hexadecimal: 32 bytes make 64 characters, decoded back below.
  auto hex = depot.CleServeur(ctx, std::string(NomCleDesFlux), EncoderHex(OctetsAleatoires(kOctetsCle)));
  if (!hex) { return std::unexpected(hex.error()); }
  auto cle = DecoderHex(*hex);
  if (!cle || cle->size() != kOctetsCle) { return std::unexpected(Erreur("clé des flux de connexion illisible")); }
  return *cle;
}

std::string signerFlux(std::string_view cle, std::string_view flux, std::string_view compte, std::string_view texte) {
  return fmt::format("{}.{}", texte, EncoderBase64(mac(cle, flux, compte, texte), Base64::URLSansRemplissage));
}

std::expected<std::string, LectureFlux> verifierFlux(std::string_view cle, std::string_view flux,
                                                     std::string_view compte, std::string_view valeur) {
  // Split at the last dot, since base64url has none: "a.b.MAC" gives the text "a.b".
  const auto point = valeur.rfind('.');
  if (point == std::string_view::npos) { return std::unexpected(LectureFlux::Illisible); }
  const std::string_view texte = valeur.substr(0, point);
  auto recu = DecoderBase64(valeur.substr(point + 1), Base64::URLSansRemplissage);
  if (!recu) { return std::unexpected(LectureFlux::Illisible); }
  // An HMAC can be computed under an empty key, so that case is refused explicitly.
  if (cle.empty() || !EgalEnTempsConstant(*recu, mac(cle, flux, compte, texte))) {
    return std::unexpected(LectureFlux::NonSigne);
  }
  return std::string(texte);
}
