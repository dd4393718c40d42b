/*
 * Reads the mail settings from the environment, builds plain-text messages and hands them to an
 * SMTP relay, or logs them when no relay is set. courrierDepuisEnv picks the mailer, and its
 * holder then works through the Courrier interface. courrierSMTP::Envoyer checks the recipient,
 * the header values, the port and the time left, in that order, before it builds the message and
 * contacts the relay. Sending changes no stored setting: each call fills fresh parameters from the
 * configuration.
 */
#include "racine/transverse/courrier.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "internal/socle/contexte.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"
#include "plateforme/client/smtp.hpp"

namespace {

std::string rogne(const std::string& s) { return std::string(RognerEspaces(s)); }

// One RFC 5322 address, read over bytes: CFWS (spaces, tabs, nested comments) where the grammar
// allows it, UTF-8 accepted in atoms and quoted strings as RFC 6532 does.
class LecteurAdresse {
 public:
  explicit LecteurAdresse(std::string_view s) : s_(s) {}

  // Tries a bare address first, then a display name with an angle address. For "Nom <a@b>",
  // AddrSpec reads "Nom", finds no '@' and goes back; Mot then takes "Nom" and the space, and
  // AddrSpec reads "a@b" after the '<'. Text left after the address, such as a second address,
  // makes the whole read fail.
  std::optional<std::string> Lire() {
    SauterCFWS();
    const std::size_t debut = i_;
    if (auto a = AddrSpec(); a && Fin()) { return a; }
    // AddrSpec goes back only when it fails itself. This covers the case where it read an address
    // but more text followed.
    i_ = debut;
    if (!Voir('<')) {
      // A display name: words (atoms, with the obsolete dots, or quoted strings) before the angle.
      if (!Mot()) { return std::nullopt; }
      // Ends because each successful Mot consumes at least one byte.
      while (Mot()) {}
      if (!Voir('<')) { return std::nullopt; }
    }
    ++i_;
    SauterCFWS();
    auto a = AddrSpec();
    SauterCFWS();
    if (!a || !Voir('>')) { return std::nullopt; }
    ++i_;
    if (!Fin()) { return std::nullopt; }
    return a;
  }

 private:
  static bool Atext(unsigned char c) {
    if (c >= 0x80) { return true; }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) { return true; }
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
  }
  bool Voir(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // Not a pure test: it moves past trailing spaces and comments before it compares.
  bool Fin() {
    SauterCFWS();
    return i_ == s_.size();
  }

  void SauterCFWS() {
    while (i_ < s_.size()) {
      if (s_[i_] == ' ' || s_[i_] == '\t') {
        ++i_;
      } else if (s_[i_] == '(') {
        // A failed Commentaire leaves i_ on the '(', so going round again would loop for ever.
        if (!Commentaire()) { return; }
      } else {
        return;
      }
    }
  }
  bool Commentaire() {
    // Depth is counted so that "(a(b)c)" ends at its last parenthesis: it goes 1, 2, 1, 0. A
    // backslash skips the next byte, so an escaped parenthesis does not count.
    const std::size_t debut = i_;
    int profondeur = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        if (i_ == s_.size()) { break; }
        ++i_;
      } else if (c == '(') {
        ++profondeur;
      } else if (c == ')') {
        if (--profondeur == 0) { return true; }
      }
    }
    i_ = debut;  // unclosed: not a comment, and the address does not parse
    return false;
  }

  // Runs of atext, joined by single dots when permissif (display names); the text as written.
  std::optional<std::string_view> DotAtom(bool permissif) {
    const std::size_t debut = i_;
    // True at the start and after each dot. In strict mode a dot is refused while it is true, and
    // so is an end: "a.b" is read whole, while ".a", "a..b" and "a." give nothing. With permissif,
    // dots are taken wherever they stand.
    bool attendAtome = true;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (Atext(c)) {
        ++i_;
        attendAtome = false;
      } else if (c == '.' && (permissif || !attendAtome)) {
        ++i_;
        attendAtome = true;
      } else {
        break;
      }
    }
    if (i_ == debut || (!permissif && attendAtome)) {
      i_ = debut;
      return std::nullopt;
    }
    return s_.substr(debut, i_ - debut);
  }
  std::optional<std::string_view> ChaineEntreGuillemets() {
    if (!Voir('"')) { return std::nullopt; }
    const std::size_t debut = i_++;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        if (i_ == s_.size()) { break; }
        ++i_;
      } else if (c == '"') {
        // The view keeps both quotes and the escapes as written, so AddrSpec can put the local
        // part back into the address unchanged.
        return s_.substr(debut, i_ - debut);
      } else if (c == '\r' || c == '\n') {
        break;
      }
    }
    i_ = debut;
    return std::nullopt;
  }
  bool Mot() {
    SauterCFWS();
    const bool lu = ChaineEntreGuillemets() || DotAtom(true);
    SauterCFWS();
    return lu;
  }

  // No space or comment is skipped around the '@': "a @b" is not read as an address.
  std::optional<std::string> AddrSpec() {
    const std::size_t debut = i_;
    auto local = ChaineEntreGuillemets();
    if (!local) { local = DotAtom(false); }
    if (!local || !Voir('@')) {
      i_ = debut;
      return std::nullopt;
    }
    ++i_;
    std::optional<std::string_view> domaine;
    if (Voir('[')) {
      const std::size_t d = i_;
      const auto fin = s_.find(']', d);
      if (fin != std::string_view::npos && s_.substr(d, fin - d).find_first_of("[\\ \t") == std::string_view::npos) {
        i_ = fin + 1;
        domaine = s_.substr(d, i_ - d);
      }
    } else {
      domaine = DotAtom(false);
    }
    if (!domaine) {
      i_ = debut;
      return std::nullopt;
    }
    return fmt::format("{}@{}", *local, *domaine);
  }

  std::string_view s_;
  // Next unread byte. Commentaire, DotAtom, ChaineEntreGuillemets and AddrSpec put it back where
  // they found it when they fail, which is what lets another form be tried from the same place.
  std::size_t i_ = 0;
};

bool ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) { return false; }
  }
  return true;
}

// "=?UTF-8?B?" + 60 base64 characters + "?=" is 72, under the 75 an encoded word may take:
// 45 bytes of text per word, cut between characters. Words are folded onto their own lines;
// the white space between two encoded words is not part of the decoded text.
std::string motsEncodes(std::string_view sujet) {
  constexpr std::size_t kOctetsParMot = 45;
  std::string texte;  // valid UTF-8, as the charset label promises
  // Repair comes before the split because a replacement character may differ in length from the
  // bytes it stands for; the 45 bytes are therefore counted on texte and not on sujet.
  for (std::size_t i = 0; i < sujet.size();) {
    const PointDeCode pc = LirePointDeCode(sujet, i);
    AjouterUTF8(texte, pc.Valide ? pc.Valeur : kRemplacement);
    i += pc.Octets;
  }
  std::string r;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = debut;
    while (fin < texte.size()) {
      const std::size_t n = LirePointDeCode(texte, fin).Octets;
      // Thirty two-byte characters make 60 bytes: the first word stops at 44, since 46 would pass
      // the limit, and the second takes the other 16. One character always fits, so each word
      // moves debut forward.
      if (fin + n - debut > kOctetsParMot) { break; }
      fin += n;
    }
    if (!r.empty()) { r += "\r\n "; }
    r += "=?UTF-8?B?" + EncoderBase64(std::string_view(texte).substr(debut, fin - debut)) + "?=";
    debut = fin;
  }
  return r;
}

// A line break in a header value would start a header (or the body) of the value's choosing.
std::optional<std::string> enTeteInterdit(const ConfigCourrier& cfg, const Message& m) {
  // These are the configured or caller-given values that corpsRFC5322 writes into headers. A
  // header added there with such a value needs its entry here.
  const std::pair<std::string_view, std::string_view> valeurs[] = {
      {"From", cfg.Expediteur}, {"Reply-To", cfg.RepondreA}, {"To", m.Destinataire}, {"Subject", m.Sujet}};
  for (auto [nom, valeur] : valeurs) {
    // The explicit length 3 keeps the null byte in the set; built from the literal alone, the view
    // would stop before it. Only the header's name is returned, so the refused value does not
    // reach the error text.
    if (valeur.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) { return std::string(nom); }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> LirePort(std::string_view s) {
  unsigned valeur = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), valeur);
  // The whole text must be a number from 1 to 65535: "587" passes, while "", "587x", "+587", "0"
  // and "65536" are refused.
  if (ec != std::errc() || fin != s.data() + s.size() || valeur == 0 || valeur > 65535) { return std::nullopt; }
  return static_cast<std::uint16_t>(valeur);
}

}  // namespace

std::optional<ConfigCourrier> configCourrierDepuisEnv(const Environnement& env) {
  ConfigCourrier c;
  c.Hote = rogne(env("VELKOR_MAIL_HOTE"));
  c.Expediteur = rogne(env("VELKOR_MAIL_EXPEDITEUR"));
  if (c.Hote.empty() || c.Expediteur.empty()) { return std::nullopt; }
  c.Port = rogne(env("VELKOR_MAIL_PORT"));
  if (c.Port.empty()) { c.Port = "587"; }
  // User name and password are taken untrimmed, unlike the other settings, since a space may
  // belong to them.
  c.Utilisateur = env("VELKOR_MAIL_UTILISATEUR");
  c.MotDePasse = env("VELKOR_MAIL_MOTDEPASSE");
  c.RepondreA = rogne(env("VELKOR_MAIL_REPONDRE_A"));
  return c;
}

std::string adresseNue(std::string_view expediteur) {
  auto a = LecteurAdresse(expediteur).Lire();
  return a ? std::move(*a) : std::string(expediteur);
}

std::string corpsRFC5322(const ConfigCourrier& cfg, const Message& m) {
  std::string t;
  t.reserve(256 + m.Texte.size());
  t += "From: " + cfg.Expediteur + "\r\n";
  if (!cfg.RepondreA.empty()) { t += "Reply-To: " + cfg.RepondreA + "\r\n"; }
  t += "To: " + m.Destinataire + "\r\n";
  // An ASCII subject goes out as it is; encoding is only for the others, because raw non-ASCII
  // bytes in a header need a relay that supports them.
  t += "Subject: " + (ascii(m.Sujet) ? m.Sujet : motsEncodes(m.Sujet)) + "\r\n";
  t += "MIME-Version: 1.0\r\n";
  t += "Content-Type: text/plain; charset=UTF-8\r\n";
  t += "\r\n";
  t += m.Texte;
  return t;
}

std::expected<void, Erreur> courrierSMTP::Envoyer(const Contexte& ctx, const Message& m) {
  if (RognerEspaces(m.Destinataire).empty()) {
    return std::unexpected(Erreur(fmt::format("envoi refusé : message sans destinataire (sujet {})", Quoter(m.Sujet))));
  }
  if (auto nom = enTeteInterdit(cfg, m)) {
    return std::unexpected(
        Erreur(fmt::format("envoi refusé : retour à la ligne ou octet nul dans l'en-tête {}", *nom)));
  }
  auto port = LirePort(cfg.Port);
  if (!port) {
    return std::unexpected(Erreur(fmt::format("envoi SMTP: port du relais invalide {}", Quoter(cfg.Port))));
  }
  plateforme::ParametresSMTP p;
  p.Hote = cfg.Hote;
  p.Port = *port;
  p.Utilisateur = cfg.Utilisateur;
  p.MotDePasse = cfg.MotDePasse;
  p.DelaiConnexion = transport_.DelaiConnexion;
  p.DelaiTotal = transport_.DelaiTotal;
  // A deadline of the caller's (the server's stop) shortens both bounds.
  if (auto reste = ctx.Reste()) {
    // Rounding up keeps 0.4 ms as 1 ms, where truncation would give 0 and refuse the send. With 5
    // s left, the default bounds of 10 s and 60 s both become 5 s.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*reste);
    if (ms.count() <= 0) { return std::unexpected(Erreur("envoi SMTP: échéance passée avant l'envoi")); }
    p.DelaiConnexion = std::min(p.DelaiConnexion, ms);
    p.DelaiTotal = std::min(p.DelaiTotal, ms);
  }
  p.FichierAC = transport_.FichierAC;
  // The SMTP envelope takes a bare address, hence adresseNue, while the From header keeps the
  // display name.
  auto envoi = plateforme::EnvoyerSMTP(p, adresseNue(cfg.Expediteur), m.Destinataire, corpsRFC5322(cfg, m));
  if (!envoi) { return std::unexpected(Erreur("envoi SMTP: " + envoi.error().Message())); }
  return {};
}

std::unique_ptr<courrierSMTP> newCourrierSMTP(ConfigCourrier cfg, TransportCourrier t) {
  return std::make_unique<courrierSMTP>(std::move(cfg), std::move(t));
}

std::expected<void, Erreur> courrierJournal::Envoyer(const Contexte&, const Message& m) {
  // Success is returned although nothing leaves, so a caller cannot tell from the result;
  // courrierActif is what says whether mail is really sent.
  Journal("courrier (journal, non envoyé) → {} : {}", m.Destinataire, Quoter(m.Sujet));
  return {};
}

CourrierDemarrage courrierDepuisEnv(const Environnement& env) {
  CourrierDemarrage d;
  if (auto cfg = configCourrierDepuisEnv(env)) {
    // The line is built before cfg is moved into the mailer; afterwards Hote could no longer be
    // relied on.
    d.ligne = fmt::format("courrier transactionnel actif (relais {})", cfg->Hote);
    d.courrier = newCourrierSMTP(std::move(*cfg));
    d.courrierActif = true;
    return d;
  }
  // Reached when the relay host or the sender is missing. courrierActif keeps its default of
  // false, but courrier is still set, so its holder never has to test for null.
  d.courrier = std::make_unique<courrierJournal>();
  d.ligne = "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes";
  return d;
}
