/*
 * Reads the S3 answers for a listing and a multi-object delete, and writes the body of that
 * delete, by searching the text for known elements instead of building a tree. The search yields
 * views into the answer; a child's text is then decoded into a string of its own, and repeated
 * entries are walked by restarting just past the previous one. An entry without its key, or a text
 * that does not decode, fails the whole read and not only that entry.
 */
#include "plateforme/client/s3_xml.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "internal/socle/utf8.hpp"

namespace plateforme {
namespace {

// One element `<nom ...>contenu</nom>` (or `<nom/>`), found from `depuis` on. Only the elements
// S3 writes flat are looked for this way: none of them holds another element of its own name.
struct Element {
  // A view into the searched text, valid only as long as that text; still encoded.
  std::string_view contenu{};
  std::size_t fin = 0;  // just past the closing tag
};

// Finds the first element of that name at any depth, or nothing when it is absent or never closed.
// The position in fin counts from the start of xml, not from depuis, so it can be given back as
// the next depuis.
std::optional<Element> prochain(std::string_view xml, std::string_view nom, std::size_t depuis = 0) {
  const std::string ouvre = "<" + std::string(nom);
  const std::string ferme = "</" + std::string(nom) + ">";
  for (std::size_t p = xml.find(ouvre, depuis); p != std::string_view::npos; p = xml.find(ouvre, p + 1)) {
    const std::size_t apresNom = p + ouvre.size();
    if (apresNom >= xml.size()) { return std::nullopt; }
    const char c = xml[apresNom];
    // "<Key" must not match "<KeyCount".
    if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n') { continue; }
    const std::size_t finOuverture = xml.find('>', apresNom);
    if (finOuverture == std::string_view::npos) { return std::nullopt; }
    // A self-closing element has no closing tag to look for: its content is empty and it ends
    // here.
    if (xml[finOuverture - 1] == '/') { return Element{{}, finOuverture + 1}; }
    const std::size_t fermeture = xml.find(ferme, finOuverture + 1);
    if (fermeture == std::string_view::npos) { return std::nullopt; }
    return Element{xml.substr(finOuverture + 1, fermeture - finOuverture - 1), fermeture + ferme.size()};
  }
  return std::nullopt;
}

// The text of the child `nom` of `parent`, decoded; nothing when the child is absent.
std::expected<std::optional<std::string>, std::string> enfant(std::string_view parent, std::string_view nom) {
  auto e = prochain(parent, nom);
  // Absence is no error at this level; the caller decides whether the child is required.
  if (!e) { return std::optional<std::string>(); }
  auto t = TexteXML(e->contenu);
  if (!t) { return std::unexpected(std::string(nom) + " : " + t.error()); }
  return std::optional<std::string>(std::move(*t));
}

}  // namespace

// Decodes the five named entities and the numeric references, and refuses a nested tag or any
// other entity instead of letting it through as text. References #233 and #xE9 both give the same
// character, written as UTF-8.
std::expected<std::string, std::string> TexteXML(std::string_view brut) {
  std::string s;
  s.reserve(brut.size());
  for (std::size_t i = 0; i < brut.size(); ++i) {
    const char c = brut[i];
    if (c == '<') { return std::unexpected("élément inattendu dans un texte"); }
    if (c != '&') {
      s.push_back(c);
      continue;
    }
    const std::size_t pv = brut.find(';', i + 1);
    if (pv == std::string_view::npos) { return std::unexpected("entité sans fin"); }
    const std::string_view nom = brut.substr(i + 1, pv - i - 1);
    // Leaves i on the semicolon; the loop's own increment then steps past it.
    i = pv;
    if (nom == "amp") {
      s.push_back('&');
    } else if (nom == "lt") {
      s.push_back('<');
    } else if (nom == "gt") {
      s.push_back('>');
    } else if (nom == "quot") {
      s.push_back('"');
    } else if (nom == "apos") {
      s.push_back('\'');
    } else if (nom.size() > 1 && nom[0] == '#') {
      const bool hexa = nom[1] == 'x';
      const std::string_view chiffres = nom.substr(hexa ? 2 : 1);
      std::uint32_t cp = 0;
      auto [fin, ec] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), cp, hexa ? 16 : 10);
      // The digits must be consumed to the last one: "12z" stops at the z and is refused. A number
      // too large for 32 bits sets ec. Zero, values above 0x10FFFF and the surrogates 0xD800 to
      // 0xDFFF are refused too, the last two because UTF-8 cannot encode them.
      if (chiffres.empty() || ec != std::errc() || fin != chiffres.data() + chiffres.size() || cp == 0 ||
          cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::unexpected("référence de caractère illisible");
      }
      AjouterUTF8(s, static_cast<char32_t>(cp));
    } else {
      return std::unexpected("entité inconnue");
    }
  }
  return s;
}

// The inverse of TexteXML for these five characters. An ampersand is escaped even when it already
// begins an entity, so the text comes back exactly as it was.
std::string EchapperXML(std::string_view texte) {
  std::string s;
  s.reserve(texte.size());
  for (char c : texte) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s.push_back(c);
    }
  }
  return s;
}

std::expected<PageListeeS3, std::string> LirePageListeeS3(std::string_view xml) {
  auto racine = prochain(xml, "ListBucketResult");
  if (!racine) { return std::unexpected("réponse sans ListBucketResult"); }
  const std::string_view corps = racine->contenu;
  PageListeeS3 page;
  for (auto c = prochain(corps, "Contents"); c; c = prochain(corps, "Contents", c->fin)) {
    auto cle = enfant(c->contenu, "Key");
    if (!cle) { return std::unexpected(cle.error()); }
    if (!*cle || (*cle)->empty()) { return std::unexpected("Contents sans Key"); }
    page.Cles.push_back(std::move(**cle));
  }
  auto tronquee = enfant(corps, "IsTruncated");
  if (!tronquee) { return std::unexpected(tronquee.error()); }
  if (*tronquee && **tronquee != "true" && **tronquee != "false") { return std::unexpected("IsTruncated illisible"); }
  // A missing IsTruncated counts as false, so the page is then taken as the last.
  page.Tronquee = *tronquee && **tronquee == "true";
  if (page.Tronquee) {
    auto suite = enfant(corps, "NextContinuationToken");
    if (!suite) { return std::unexpected(suite.error()); }
    // Lister reads an empty token as a request for the first page, so a caller following an empty
    // Suite would start the listing over.
    if (!*suite || (*suite)->empty()) { return std::unexpected("page tronquée sans NextContinuationToken"); }
    page.Suite = std::move(**suite);
  }
  return page;
}

std::expected<std::vector<RefusDeRetraitS3>, std::string> LireRetraitsRefusesS3(std::string_view xml) {
  auto racine = prochain(xml, "DeleteResult");
  if (!racine) { return std::unexpected("réponse sans DeleteResult"); }
  std::vector<RefusDeRetraitS3> refus;
  for (auto e = prochain(racine->contenu, "Error"); e; e = prochain(racine->contenu, "Error", e->fin)) {
    auto cle = enfant(e->contenu, "Key");
    auto code = enfant(e->contenu, "Code");
    auto message = enfant(e->contenu, "Message");
    if (!cle) { return std::unexpected(cle.error()); }
    if (!code) { return std::unexpected(code.error()); }
    if (!message) { return std::unexpected(message.error()); }
    if (!*cle || (*cle)->empty()) { return std::unexpected("Error sans Key"); }
    // Only the key is required of a refusal; a missing code or message becomes an empty string.
    refus.push_back({.Cle = std::move(**cle), .Code = code->value_or(""), .Message = message->value_or("")});
  }
  return refus;
}

// Keys are escaped because one such as "a&b" would otherwise make the document malformed. The list
// is not bounded here: keeping within S3's limit is the caller's part.
std::string CorpsRetraitS3(const std::vector<std::string>& cles) {
  std::string corps =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Delete xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Quiet>true</Quiet>";
  for (const std::string& cle : cles) { corps += "<Object><Key>" + EchapperXML(cle) + "</Key></Object>"; }
  corps += "</Delete>";
  return corps;
}

}  // namespace plateforme
