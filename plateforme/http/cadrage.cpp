#include "plateforme/http/cadrage.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <boost/beast/http/status.hpp>
#include <boost/json.hpp>
#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <ctime>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "internal/socle/ascii.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"

namespace plateforme::ecoute {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kErreurInterne = "{\"error\":\"erreur interne\"}\n";

bool NomDEnTeteValide(std::string_view nom) {
  if (nom.empty()) { return false; }
  for (char c : nom) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) { return false; }
  }
  return true;
}

// The value of the first Origin field among the whole lines of `octets`: the part of a header
// that could not be parsed whole (over its bound, or malformed further on).
std::optional<std::string_view> OrigineBrute(std::string_view octets) {
  while (true) {
    const auto fin = octets.find('\n');
    if (fin == std::string_view::npos) { return std::nullopt; }
    std::string_view ligne = octets.substr(0, fin);
    octets.remove_prefix(fin + 1);
    if (ligne.ends_with('\r')) { ligne.remove_suffix(1); }
    if (ligne.empty()) { return std::nullopt; }  // the end of the header
    const auto deux = ligne.find(':');
    if (deux == std::string_view::npos || !EgalSansCasse(ligne.substr(0, deux), "Origin")) { continue; }
    return RognerEspacesHTTP(ligne.substr(deux + 1));
  }
}

bool SansCorpsPourStatut(int statut) { return (statut >= 100 && statut < 200) || statut == 204 || statut == 304; }

std::string LigneDeStatut(int statut) {
  auto s = http::int_to_status(static_cast<unsigned>(statut));
  std::string_view raison;
  if (s != http::status::unknown) { raison = http::obsolete_reason(s); }
  if (raison.empty()) { return fmt::format("HTTP/1.1 {:03d} status code {}\r\n", statut, statut); }
  return fmt::format("HTTP/1.1 {:03d} {}\r\n", statut, raison);
}

// One host as a URI's authority names it, with its port if any. "x, y" names two (two Host lines
// joined into one), and a proxy and this server could each pick another.
bool UnSeulHote(std::string_view valeur) {
  if (valeur.empty()) { return true; }  // what a client sends for a target without authority
  if (valeur.find_first_of(",@") != std::string_view::npos) { return false; }
  return boost::urls::parse_authority(valeur).has_value();
}

// The clean 500 of a handler that threw before writing anything.
void ErreurInterne(Reponse& w, const OrigineCroisee& c, bool admise) {
  w = Reponse{};
  PoserCORS(w, c, admise);
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(500);
  w.Ecrire(kErreurInterne);
}

}  // namespace

std::string Lignes(const EnTetes& entetes) {
  std::string s;
  for (const auto& [nom, valeur] : entetes) {
    if (!NomDEnTeteValide(nom)) { continue; }
    s += nom;
    s += ": ";
    for (char c : valeur) { s.push_back(c == '\r' || c == '\n' ? ' ' : c); }
    s += "\r\n";
  }
  return s;
}

std::string DateHTTP() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::array<char, 40> tampon{};
  std::size_t n = std::strftime(tampon.data(), tampon.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(tampon.data(), n);
}

namespace {

// The status line and the handler's header lines, Date added, up to the framing.
std::string TeteDuHandler(const Reponse& w, int statut, std::optional<std::string_view>& longueurDonnee) {
  std::string s = LigneDeStatut(statut);
  s.reserve(256);
  bool date = false;
  for (const auto& [nom, valeur] : w.EnTetesEnvoyes()) {
    if (!NomDEnTeteValide(nom) || EgalSansCasse(nom, "Connection") || EgalSansCasse(nom, "Transfer-Encoding")) {
      continue;
    }
    if (EgalSansCasse(nom, "Content-Length")) {
      longueurDonnee = valeur;
      continue;
    }
    if (EgalSansCasse(nom, "Date")) { date = true; }
    s += nom;
    s += ": ";
    for (char c : valeur) { s.push_back(c == '\r' || c == '\n' ? ' ' : c); }
    s += "\r\n";
  }
  if (!date) { s += "Date: " + DateHTTP() + "\r\n"; }
  return s;
}

void FinDeTete(std::string& s, Forme f, bool fermer) {
  if (fermer) {
    s += "Connection: close\r\n";
  } else if (f.http10 && f.garder) {
    s += "Connection: keep-alive\r\n";
  }
  s += "\r\n";
}

int StatutValide(const Reponse& w) {
  const int statut = w.Statut();
  return statut < 100 || statut > 999 ? 500 : statut;
}

}  // namespace

Sortie Serialiser(Reponse& w, Forme f, bool fermer) {
  const int statut = StatutValide(w);
  std::optional<std::string_view> longueurDonnee;
  std::string s = TeteDuHandler(w, statut, longueurDonnee);
  bool sansCorps = SansCorpsPourStatut(statut);
  if (!sansCorps) {
    // A HEAD handler may announce the length of a body it did not build.
    const std::size_t longueur = w.Corps().size() + w.CorpsPartage().size();
    if (f.head && longueur == 0 && longueurDonnee) {
      s += fmt::format("Content-Length: {}\r\n", *longueurDonnee);
    } else {
      s += fmt::format("Content-Length: {}\r\n", longueur);
    }
  }
  FinDeTete(s, f, fermer);
  Sortie sortie{std::move(s)};
  if (!f.head && !sansCorps) {
    sortie.corps = std::move(w.CorpsModifiable());
    sortie.garde = w.GardeDuCorps();
    sortie.partage = w.CorpsPartage();
  }
  return sortie;
}

std::string TeteAvantLeCorps(const Reponse& w, Forme f, bool fermer, std::optional<std::size_t> longueur) {
  const int statut = StatutValide(w);
  std::optional<std::string_view> longueurDonnee;
  std::string s = TeteDuHandler(w, statut, longueurDonnee);
  if (!SansCorpsPourStatut(statut)) {
    s += longueur ? fmt::format("Content-Length: {}\r\n", *longueur) : std::string("Transfer-Encoding: chunked\r\n");
  }
  FinDeTete(s, f, fermer);
  return s;
}

std::optional<CibleLue> Cible(std::string_view cible) {
  std::string_view chemin, requete;
  if (!cible.empty() && cible.front() == '/') {
    auto q = cible.find('?');
    chemin = cible.substr(0, q);
    if (q != std::string_view::npos) { requete = cible.substr(q + 1); }
  } else if (cible == "*") {
    chemin = cible;
  } else {
    auto u = boost::urls::parse_absolute_uri(cible);
    if (!u) { return std::nullopt; }
    chemin = u->encoded_path();
    if (chemin.empty()) { chemin = "/"; }
    requete = u->encoded_query();
  }
  auto pct = boost::urls::make_pct_string_view(chemin);
  if (!pct) { return std::nullopt; }
  return CibleLue{std::string(chemin), pct->decode(), std::string(requete)};
}

// One Host at most, naming one host, and a Transfer-Encoding that is exactly "chunked" (in any
// letter case, as coding names are) on HTTP/1.1 without a Content-Length. Anything else (a last
// coding that is not chunked, codings this server does not decode, HTTP/1.0 with codings) lets a
// proxy and this server disagree on where the body ends, and what follows could pass for a second
// request.
bool CadrageSur(const EnTeteDeRequete& m) {
  std::size_t hotes = 0, codages = 0;
  bool codage = false, longueur = false, chunked = false;
  for (const auto& champ : m) {
    if (champ.name() == http::field::host && (++hotes > 1 || !UnSeulHote(champ.value()))) { return false; }
    if (champ.name() == http::field::content_length) { longueur = true; }
    if (champ.name() != http::field::transfer_encoding) { continue; }
    codage = true;
    std::string_view reste = champ.value();
    while (true) {
      auto virgule = reste.find(',');
      std::string_view un = RognerEspacesHTTP(reste.substr(0, virgule));
      if (!un.empty()) {
        ++codages;
        chunked = EgalSansCasse(un, "chunked");
      }
      if (virgule == std::string_view::npos) { break; }
      reste.remove_prefix(virgule + 1);
    }
  }
  if (!codage) { return true; }
  return m.version() >= 11 && !longueur && codages == 1 && chunked;
}

std::expected<CibleLue, std::string_view> ExaminerEnTete(const EnTeteDeRequete& m) {
  constexpr std::string_view kMauvaise = "400 Bad Request";
  if (!CadrageSur(m)) { return std::unexpected(kMauvaise); }
  if (m.version() >= 11 && m.find(http::field::host) == m.end()) {
    return std::unexpected("400 Bad Request: missing required Host header");
  }
  auto cible = Cible(m.target());
  if (!cible) { return std::unexpected(kMauvaise); }
  return std::move(*cible);
}

void RemplirRequete(Requete& r, const EnTeteDeRequete& m, CibleLue cible, const std::string& distante) {
  r.Methode = std::string(m.method_string());
  r.Cible = std::string(m.target());
  r.EnTetesRecus.reserve(static_cast<std::size_t>(std::distance(m.begin(), m.end())));
  for (const auto& champ : m) {
    r.EnTetesRecus.emplace_back(std::string(champ.name_string()), std::string(champ.value()));
  }
  r.AdresseDistante = distante;
  r.CheminBrut = std::move(cible.CheminBrut);
  r.Chemin = std::move(cible.Chemin);
  r.ChaineRequete = std::move(cible.ChaineRequete);
}

// A header, and what the body parser must see whole before it can go on (a chunk line with its
// extensions, the trailer section). Body bytes themselves leave the buffer as they arrive. Below
// 64 KiB, as the parser throws on a longer field value.
std::size_t TamponMax(std::size_t entetesMax) { return std::clamp<std::size_t>(entetesMax + 4096, 8192, 60 * 1024); }

bool Admise(const OrigineCroisee& c, const EnTeteDeRequete& m) {
  if (c.Origine.empty()) { return false; }
  auto f = m.find(http::field::origin);
  return f != m.end() && f->value() == c.Origine;
}

bool AdmiseAvantLEnTete(const OrigineCroisee& c, const EnTeteDeRequete& m, std::string_view brut) {
  if (c.Origine.empty()) { return false; }
  if (m.find(http::field::origin) != m.end()) { return Admise(c, m); }
  auto origine = OrigineBrute(brut);
  return origine && *origine == c.Origine;
}

std::string LignesCORS(const OrigineCroisee& c, bool admise, bool delai) {
  if (!admise) { return {}; }
  EnTetes e = c.Communs;
  if (delai) { e.insert(e.end(), c.SiDelai.begin(), c.SiDelai.end()); }
  return Lignes(e);
}

void PoserCORS(Reponse& w, const OrigineCroisee& c, bool admise) {
  if (!admise) { return; }
  for (const auto& [nom, valeur] : c.Communs) { w.DefinirEnTete(nom, valeur); }
}

std::string Sature(std::string_view cors) {
  constexpr std::string_view kTete =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nRetry-After: 1\r\n";
  constexpr std::string_view kFin =
      "Content-Length: 54\r\nConnection: close\r\n\r\n{\"error\":\"serveur saturé, réessaie dans un moment\"}\n";
  std::string texte;
  texte.reserve(kTete.size() + cors.size() + kFin.size());
  texte.append(kTete).append(cors).append(kFin);
  return texte;
}

std::string TropEnAttente(std::string_view cors) {
  constexpr std::string_view kCorps =
      "{\"error\":\"trop de réponses en attente pour ce compte — réessaie dans un instant\"}\n";
  return fmt::format(
      "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\nRetry-After: 1\r\n"
      "{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      cors, kCorps.size(), kCorps);
}

std::string ErreurInterneEntiere(std::string_view cors) {
  return fmt::format(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json; charset=utf-8\r\nDate: {}\r\n"
      "{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      DateHTTP(), cors, kErreurInterne.size(), kErreurInterne);
}

// Their length is given: the close after them may be a reset (a refused request's bytes are left
// unread), and a client reading to the end of the connection would take that for a failure.
std::string ReponseTexte(std::string_view ligne, std::string_view corps, std::string_view cors) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      ligne, cors, corps.size(), corps);
}

std::string ReponseTropGros(std::string_view message, std::string_view cors) {
  const std::string corps = EncoderJSON(boost::json::object{{"error", message}}) + "\n";
  return fmt::format(
      "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: application/json; charset=utf-8\r\nDate: {}\r\n"
      "{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      DateHTTP(), cors, corps.size(), corps);
}

Servie Executer(const Handler& h, Reponse& w, const Requete& r, Forme f, const std::atomic<bool>& arret,
                const OrigineCroisee& c, bool admise) {
  bool casse = false;
  try {
    h(w, r);
  } catch (const std::exception& e) {
    Journal("http: panique en servant {} {} {} : {}", r.AdresseDistante, r.Methode, r.Chemin, e.what());
    casse = true;
  } catch (...) {
    Journal("http: panique en servant {} {} {} : exception inconnue", r.AdresseDistante, r.Methode, r.Chemin);
    casse = true;
  }
  if (w.Coupee()) {
    Journal("http: réponse interrompue en servant {} {} {}", r.AdresseDistante, r.Methode, r.Chemin);
    casse = true;
  }
  if (casse) {
    // What it wrote may look whole to its client and is not: the whole of it is replaced.
    const bool entame = w.StatutEcrit() || !w.Corps().empty() || !w.CorpsPartage().empty() || w.DiffusionEngagee();
    ErreurInterne(w, c, admise);
    casse = entame;
  }
  const bool fermer = casse || !f.garder || EgalSansCasse(w.EnTete("Connection"), "close") || arret.load();
  return {.fermer = fermer, .casse = casse};
}

std::optional<Sortie> VerifierAvantLeCorps(const Handler& verifier, const Requete& r, bool head,
                                           const OrigineCroisee& c, bool admise) {
  // Its cross-origin headers set first, as the wrapper sets them before the route's handler.
  Reponse w;
  PoserCORS(w, c, admise);
  try {
    verifier(w, r);
  } catch (const std::exception& e) {
    Journal("http: panique en vérifiant {} {} {} : {}", r.AdresseDistante, r.Methode, r.Chemin, e.what());
    ErreurInterne(w, c, admise);
  }
  if (!w.StatutEcrit()) { return std::nullopt; }
  if (admise && !w.EnTete("Retry-After").empty()) {
    for (const auto& [nom, valeur] : c.SiDelai) { w.DefinirEnTete(nom, valeur); }
  }
  return Serialiser(w, Forme{.head = head, .garder = false}, true);
}

}  // namespace plateforme::ecoute
