#include "plateforme/pg/conninfo.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <vector>

namespace pg {
namespace {

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Nettoyage {
  std::string sans{};                  // the text without its passwords
  std::vector<std::string> secrets{};  // the passwords as written, to scrub from libpq's messages
};

bool estURL(std::string_view s) { return s.starts_with("postgresql://") || s.starts_with("postgres://"); }

// A query as libpq reads one: '&'-separated key=value pairs, the keys plain words.
bool requeteBienFormee(std::string_view q) {
  while (true) {
    std::size_t et = q.find('&');
    std::string_view p = q.substr(0, et);
    std::size_t egal = p.find('=');
    if (!p.empty()) {
      if (egal == 0 || egal == std::string_view::npos) { return false; }
      for (char c : p.substr(0, egal)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != '%') {
          return false;
        }
      }
    }
    if (et == std::string_view::npos) { return true; }
    q.remove_prefix(et + 1);
  }
}

// Where the user part of a URL ends: `libpq` as libpq reads it (the first '@' met before any '/';
// none when a '/' comes first), `large` as its writer may have meant it (the last '@' before the
// query, a '?' that no well-formed query follows belonging to the password). They differ only
// when the password holds a raw '@', '/' or '?': libpq then takes pieces of it for the host, the
// port or the database, and echoes them in its messages.
struct FinsUtilisateur {
  std::size_t libpq = std::string_view::npos, large = std::string_view::npos;
};

FinsUtilisateur finsUtilisateur(std::string_view s, std::size_t debut) {
  FinsUtilisateur f;
  if (std::size_t lu = s.find_first_of("@/", debut); lu != std::string_view::npos && s[lu] == '@') { f.libpq = lu; }
  std::size_t requete = s.find('?', debut);
  while (requete != std::string_view::npos && !requeteBienFormee(s.substr(requete + 1))) {
    requete = s.find('?', requete + 1);
  }
  if (std::size_t dernier = s.substr(0, requete).rfind('@'); dernier != std::string_view::npos && dernier >= debut) {
    f.large = dernier;
  }
  // A well-formed query inside the password ("pa?x=1@h"): libpq's '@' is the later one.
  if (f.libpq != std::string_view::npos && (f.large == std::string_view::npos || f.libpq > f.large)) {
    f.large = f.libpq;
  }
  return f;
}

std::size_t debutURL(std::string_view s) { return s.find("://") + 3; }

// URL form: the password of the user part, and any password=... of the query.
// Lenient on purpose: a malformed URL must lose its password too, whichever way it is read.
Nettoyage nettoyerURL(std::string_view s) {
  Nettoyage n;
  std::size_t debut = debutURL(s);
  const std::size_t arobase = finsUtilisateur(s, debut).large;
  std::size_t requete = s.find('?', arobase == std::string_view::npos ? debut : arobase);
  std::string_view avant = s.substr(0, requete);
  std::string tete(s.substr(0, debut));
  std::string_view reste = avant.substr(debut);
  if (arobase != std::string_view::npos) {
    std::string_view utilisateur = s.substr(debut, arobase - debut);
    std::size_t deux_points = utilisateur.find(':');
    if (deux_points != std::string_view::npos) {
      n.secrets.emplace_back(utilisateur.substr(deux_points + 1));
      utilisateur = utilisateur.substr(0, deux_points);
    }
    tete += utilisateur;
    reste = avant.substr(arobase);
  }
  n.sans = tete + std::string(reste);
  if (requete == std::string_view::npos) { return n; }
  std::string_view q = s.substr(requete + 1);
  std::string gardes;
  while (true) {
    std::size_t et = q.find('&');
    std::string_view p = q.substr(0, et);
    std::string_view cle = p.substr(0, p.find('='));
    if (cle == "password") {
      if (p.size() > cle.size()) { n.secrets.emplace_back(p.substr(cle.size() + 1)); }
    } else if (!p.empty()) {
      if (!gardes.empty()) { gardes += '&'; }
      gardes += p;
    }
    if (et == std::string_view::npos) { break; }
    q = q.substr(et + 1);
  }
  if (!gardes.empty()) { n.sans += "?" + gardes; }
  return n;
}

// key=value form, with values bare or in single quotes, and backslash escapes, as libpq reads them.
Nettoyage nettoyerPaires(std::string_view s) {
  Nettoyage n;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t debut = i;
    while (i < s.size() && blanc(s[i])) { ++i; }
    if (i >= s.size()) {
      n.sans += s.substr(debut);
      break;
    }
    std::size_t debut_cle = i;
    while (i < s.size() && s[i] != '=' && !blanc(s[i])) { ++i; }
    std::string_view cle = s.substr(debut_cle, i - debut_cle);
    while (i < s.size() && blanc(s[i])) { ++i; }
    if (i >= s.size() || s[i] != '=') {
      // Malformed from here, and libpq reads no further: the rest is dropped, though any password in it
      // is still scrubbed from messages.
      if (cle == "password") {
        n.secrets.emplace_back(s.substr(i));
      } else {
        n.sans += s.substr(debut, debut_cle + cle.size() - debut);
        Nettoyage suite = nettoyerPaires(s.substr(i));
        n.secrets.insert(n.secrets.end(), suite.secrets.begin(), suite.secrets.end());
      }
      break;
    }
    ++i;
    while (i < s.size() && blanc(s[i])) { ++i; }
    std::size_t debut_valeur = i;
    bool citee = false, fermee = false;
    if (i < s.size() && s[i] == '\'') {
      citee = true;
      ++i;
      while (i < s.size() && s[i] != '\'') { i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1; }
      if (i < s.size()) {
        ++i;
        fermee = true;
      }
    } else {
      while (i < s.size() && !blanc(s[i])) { i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1; }
    }
    std::string_view valeur = s.substr(debut_valeur, i - debut_valeur);
    if (cle == "password") {
      // An unterminated quote runs to the end of the text: all of it is the secret.
      if (citee) { valeur = valeur.substr(1, valeur.size() - (fermee ? 2 : 1)); }
      n.secrets.emplace_back(valeur);
      continue;
    }
    n.sans += s.substr(debut, i - debut);
  }
  // Separators of a removed pair would leave doubled or leading spaces.
  std::size_t a = n.sans.find_first_not_of(" \t\n\r\f\v");
  n.sans = a == std::string::npos ? std::string() : n.sans.substr(a);
  return n;
}

Nettoyage nettoyer(std::string_view s) { return estURL(s) ? nettoyerURL(s) : nettoyerPaires(s); }

std::string remplacerTout(std::string texte, std::string_view quoi, std::string_view par) {
  if (quoi.empty()) { return texte; }
  for (std::size_t p = texte.find(quoi); p != std::string::npos; p = texte.find(quoi, p + par.size())) {
    texte.replace(p, quoi.size(), par);
  }
  return texte;
}

std::string sansFinDeLigne(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) { s.pop_back(); }
  return s;
}

std::string echapperValeur(std::string_view v) {
  std::string s = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') { s += '\\'; }
    s += c;
  }
  return s + "'";
}

const char* valeurDe(const PQconninfoOption* options, std::string_view cle) {
  for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (std::string_view(o->keyword) == cle) { return o->val; }
  }
  return nullptr;
}

// libpq reads the port as text and only fails on it when it connects: a port that is no number
// must make the settings unreadable here, before any pool is built on them.
std::expected<void, Erreur> portsLisibles(std::string_view liste) {
  // One port per host ("h1,h2" with "5432,5433"); an empty entry means the default.
  while (true) {
    std::size_t virgule = liste.find(',');
    std::string_view port = liste.substr(0, virgule);
    if (!port.empty()) {
      int n = 0;
      auto [fin, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
      bool entier = ec == std::errc() && fin == port.data() + port.size();
      if (ec == std::errc::result_out_of_range || (entier && (n < 1 || n > 65535))) {
        return std::unexpected(Erreur(fmt::format("invalid port number: \"{}\"", port)));
      }
      if (!entier) {
        return std::unexpected(
            Erreur(fmt::format("invalid integer value \"{}\" for connection option \"port\"", port)));
      }
    }
    if (virgule == std::string_view::npos) { return {}; }
    liste.remove_prefix(virgule + 1);
  }
}

}  // namespace

std::string SansMotDePasse(std::string_view conninfo) { return nettoyer(conninfo).sans; }

std::expected<void, Erreur> AnalyserConninfo(std::string_view conninfo) {
  if (estURL(conninfo)) {
    // libpq would connect with pieces of the password as host, port or database and quote them in
    // its errors, where no scrubbing can find them: such a text is refused before libpq reads it.
    if (FinsUtilisateur f = finsUtilisateur(conninfo, debutURL(conninfo)); f.libpq != f.large) {
      return std::unexpected(Erreur(fmt::format(
          "URL de connexion ambiguë : un « @ », « / » ou « ? » du mot de passe doit y être encodé (%40, %2F, %3F) — {}",
          nettoyerURL(conninfo).sans)));
    }
  }
  std::string texte(conninfo);
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(texte.c_str(), &err);
  if (options) {
    std::expected<void, Erreur> ports;
    if (const char* port = valeurDe(options, "port")) {
      ports = portsLisibles(port);
    } else if (PQconninfoOption* defauts = PQconndefaults()) {
      // No port in the text: libpq takes PGPORT, which must be readable too.
      if (const char* deLEnvironnement = valeurDe(defauts, "port")) { ports = portsLisibles(deLEnvironnement); }
      PQconninfoFree(defauts);
    }
    PQconninfoFree(options);
    return ports;
  }
  std::string message = err ? sansFinDeLigne(err) : std::string("paramètres de connexion illisibles");
  if (err) { PQfreemem(err); }
  // libpq quotes what it could not read, sometimes the whole URL: the password must not go with it.
  Nettoyage n = nettoyer(conninfo);
  message = remplacerTout(std::move(message), conninfo, n.sans);
  for (const std::string& secret : n.secrets) { message = remplacerTout(std::move(message), secret, "***"); }
  return std::unexpected(Erreur(std::move(message)));
}

std::expected<std::string, Erreur> AvecBase(std::string_view conninfo, std::string_view base) {
  if (auto a = AnalyserConninfo(conninfo); !a) { return std::unexpected(a.error()); }
  std::string texte(conninfo);
  PQconninfoOption* options = PQconninfoParse(texte.c_str(), nullptr);
  std::string sortie;
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val || std::string_view(o->keyword) == "dbname") { continue; }
    sortie += std::string(o->keyword) + "=" + echapperValeur(o->val) + " ";
  }
  PQconninfoFree(options);
  return sortie + "dbname=" + echapperValeur(base);
}

}  // namespace pg
