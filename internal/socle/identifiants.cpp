/*
 * Identifiers leave as prefix_uuid and come back as the bare lower-case UUID. Decoding checks the
 * domain, then the prefix, then the UUID's shape, and the request helpers reduce any failure to an
 * empty optional. Identifiers from outside services follow a looser path: their prefix is checked
 * too, but they are returned whole and with their case kept.
 */
#include "internal/socle/identifiants.hpp"

#include <fmt/core.h>

#include <boost/json.hpp>

#include "internal/socle/http.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/texte.hpp"

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::unexpected<Erreur> invalide(std::string detail) {
  // Built on the named error, so est(ErrIDInvalide) still holds whatever the detail says.
  return std::unexpected(Erreur(ErrIDInvalide, fmt::format("{} : {}", ErrIDInvalide.message, detail)));
}

bool caractereEtranger(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::optional<std::string_view> PrefixeDe(Domaine d) {
  auto e = EntreeDuRegistre(d.Nom());
  if (!e) { return std::nullopt; }
  return e->Prefixe;
}

std::string NouvelUUID() {
  std::string o = OctetsAleatoires(16);
  // The high nibble becomes 4, the version: 0xAB turns into 0x4B.
  o[6] = static_cast<char>((static_cast<unsigned char>(o[6]) & 0x0F) | 0x40);
  // The top two bits become 10, the variant: 0xFF turns into 0xBF, so this group starts with 8, 9,
  // a or b.
  o[8] = static_cast<char>((static_cast<unsigned char>(o[8]) & 0x3F) | 0x80);
  std::string texte;
  texte.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes make the
    // 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) { texte.push_back('-'); }
    auto b = static_cast<unsigned char>(o[i]);
    texte.push_back(kHex[b >> 4]);
    texte.push_back(kHex[b & 0xF]);
  }
  return texte;
}

std::optional<std::string> UUIDCanonique(std::string_view s) {
  if (s.size() != 36) { return std::nullopt; }
  std::string uuid(s);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    char& c = uuid[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') { return std::nullopt; }
    } else if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return uuid;
}

std::string EncoderID(Domaine d, std::string_view uuid) {
  if (uuid.empty()) { return {}; }
  auto prefixe = PrefixeDe(d);
  // Reached only by a name passed through Domaine::Libre. DecoderID refuses that domain, so the
  // bare uuid doesn't decode back through it.
  if (!prefixe) { return std::string(uuid); }
  return fmt::format("{}_{}", *prefixe, uuid);
}

boost::json::value EncoderIDOuNil(Domaine d, std::string_view uuid) {
  if (uuid.empty()) { return nullptr; }
  return boost::json::string(EncoderID(d, uuid));
}

std::expected<std::string, Erreur> DecoderID(Domaine d, std::string_view s) {
  auto attendu = PrefixeDe(d);
  if (!attendu) { return invalide(fmt::format("domaine {} non déclaré au registre", Quoter(d.Nom()))); }
  if (s.empty()) { return invalide("identifiant vide"); }
  std::size_t souligne = s.find('_');
  if (souligne == std::string_view::npos) {
    return invalide(fmt::format("{} n'a pas de préfixe de domaine", Quoter(s)));
  }
  std::string_view prefixe = s.substr(0, souligne);
  if (prefixe != *attendu) {
    return invalide(fmt::format("préfixe {}, attendu {} (domaine {})", Quoter(prefixe), Quoter(*attendu), d.Nom()));
  }
  // Any further underscore lands in this part and fails the UUID test.
  std::string_view reste = s.substr(souligne + 1);
  auto uuid = UUIDCanonique(reste);
  if (!uuid) { return invalide(fmt::format("{} n'est pas un UUID", Quoter(reste))); }
  return *uuid;
}

std::optional<std::string> IDDeLURL(const Requete& r, std::string_view param, Domaine d) {
  // A missing wildcard reads as empty text, which DecoderID refuses like any malformed identifier.
  return IDDuCorps(d, r.Parametre(param));
}

std::optional<std::string> IDDuCorps(Domaine d, std::string_view brut) {
  auto id = DecoderID(d, brut);
  if (!id) { return std::nullopt; }
  return std::move(*id);
}

std::optional<std::string> IDEtranger(std::string_view valeur, std::string_view prefixe) {
  if (valeur.size() > 128) { return std::nullopt; }
  std::size_t souligne = valeur.find('_');
  // Split at the first underscore, so the token may hold others: "job_a_b" under prefix "job" has
  // token "a_b".
  if (souligne == std::string_view::npos || valeur.substr(0, souligne) != prefixe) { return std::nullopt; }
  std::string_view jeton = valeur.substr(souligne + 1);
  if (jeton.empty()) { return std::nullopt; }
  for (char c : jeton) {
    if (!caractereEtranger(c)) { return std::nullopt; }
  }
  return std::string(valeur);
}

std::optional<std::string> IDEtrangerDeLURL(const Requete& r, std::string_view param, std::string_view prefixe) {
  return IDEtranger(r.Parametre(param), prefixe);
}

// Nothing is validated here, and a missing wildcard gives an empty string.
std::string CleDeLURL(const Requete& r, std::string_view param) { return r.Parametre(param); }
