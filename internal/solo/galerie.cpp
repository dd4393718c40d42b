#include "internal/solo/galerie.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/secrets.hpp"

namespace solo {

namespace {

std::vector<std::string_view> champs(std::string_view texte) {
  std::vector<std::string_view> morceaux;
  for (std::size_t debut = 0;;) {
    std::size_t fin = texte.find('|', debut);
    morceaux.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) { return morceaux; }
    debut = fin + 1;
  }
}

// Both stores hold PostgreSQL's 'infinity' and '-infinity' as the clock's two ends (plateforme/pg
// reads and binds them so), which RFC 3339 cannot spell and LireRFC3339 rightly refuses: the cursor
// writes them as the database does, so a page that ends on such a video still has a next one.
std::string tempsDuCurseur(std::chrono::system_clock::time_point t) {
  if (t == std::chrono::system_clock::time_point::max()) { return "infinity"; }
  if (t == std::chrono::system_clock::time_point::min()) { return "-infinity"; }
  return TempsRFC3339(t);
}

std::optional<std::chrono::system_clock::time_point> lireTempsDuCurseur(std::string_view texte) {
  if (texte == "infinity") { return std::chrono::system_clock::time_point::max(); }
  if (texte == "-infinity") { return std::chrono::system_clock::time_point::min(); }
  return LireRFC3339(texte);
}

}  // namespace

int LimiteEffective(const FiltreGalerie& f) {
  if (f.Limite < 1) { return limiteGalerieDefaut; }
  return f.Limite > limiteGalerieMax ? limiteGalerieMax : f.Limite;
}

bool unFiltreEstPose(const FiltreGalerie& f) {
  return !f.Recherche.empty() || !f.ProfID.empty() || !f.Etiquette.empty() || !f.EvenementID.empty() ||
         !f.EspaceID.empty() || !f.LieuPersoID.empty() || !f.Niveau.empty() || !f.Danse.empty() ||
         !f.RefLocale.empty() || f.NonDatees;
}

std::string TriApplique(const FiltreGalerie& f) {
  if (f.Tri == "ajout" || f.Tri == "prise") { return f.Tri; }
  return unFiltreEstPose(f) ? "prise" : "ajout";
}

CurseurGalerie PositionDe(std::string_view tri, const Video& v) {
  CurseurGalerie c;
  c.Tri = std::string(tri);
  c.ID = v.ID;
  if (tri == "ajout") {
    c.CreeLe = v.CreeLe;
  } else {
    c.NonDatee = !v.DatePrise;
    if (v.DatePrise) { c.DatePrise = *v.DatePrise; }
  }
  return c;
}

std::string EncoderCurseur(std::string_view tri, const Video& v) {
  std::string texte;
  if (tri == "ajout") {
    texte = "a|" + tempsDuCurseur(v.CreeLe);
  } else {
    texte = v.DatePrise ? "p|0|" + tempsDuCurseur(*v.DatePrise) : std::string("p|1|-");
  }
  texte += "|" + EncoderID(Domaine::Video, v.ID);
  return EncoderBase64(texte, Base64::URLSansRemplissage);
}

std::expected<CurseurGalerie, Erreur> DecoderCurseur(std::string_view tri, std::string_view texte) {
  auto brut = DecoderBase64(texte, Base64::URLSansRemplissage);
  if (!brut) { return std::unexpected(Erreur(ErrCurseurIllisible)); }
  const std::vector<std::string_view> f = champs(*brut);
  CurseurGalerie c;
  c.Tri = std::string(tri);
  if (tri == "ajout" && f.size() == 3 && f[0] == "a") {
    auto t = lireTempsDuCurseur(f[1]);
    auto id = DecoderID(Domaine::Video, f[2]);
    if (!t || !id) { return std::unexpected(Erreur(ErrCurseurIllisible)); }
    c.CreeLe = *t;
    c.ID = *id;
    return c;
  }
  if (tri == "prise" && f.size() == 4 && f[0] == "p") {
    auto id = DecoderID(Domaine::Video, f[3]);
    if (!id) { return std::unexpected(Erreur(ErrCurseurIllisible)); }
    c.ID = *id;
    c.NonDatee = f[1] == "1";
    if (!c.NonDatee) {  // an undated cursor's date field is not read
      auto t = lireTempsDuCurseur(f[2]);
      if (!t) { return std::unexpected(Erreur(ErrCurseurIllisible)); }
      c.DatePrise = *t;
    }
    return c;
  }
  return std::unexpected(Erreur(ErrCurseurIllisible));
}

// Canonical lower-case UUID texts compare byte by byte in the database's UUID order.
bool Precede(std::string_view tri, const CurseurGalerie& a, const CurseurGalerie& b) {
  if (tri == "ajout") {
    if (a.CreeLe != b.CreeLe) { return a.CreeLe > b.CreeLe; }
    return a.ID > b.ID;
  }
  if (a.NonDatee != b.NonDatee) { return !a.NonDatee; }
  if (!a.NonDatee && a.DatePrise != b.DatePrise) { return a.DatePrise > b.DatePrise; }
  return a.ID > b.ID;
}

void CurseursDeLaPage(PageGalerie& page, bool plus, const FiltreGalerie& f) {
  page.CurseurAvant.clear();
  page.CurseurArriere.clear();
  if (page.Videos.empty()) { return; }
  const std::string tri = page.TriApplique;
  const std::string premier = EncoderCurseur(tri, page.Videos.front().V);
  const std::string dernier = EncoderCurseur(tri, page.Videos.back().V);
  if (f.Sens == "arriere") {
    // Going back from a cursor, the page just left is always ahead.
    page.CurseurAvant = dernier;
    if (plus) { page.CurseurArriere = premier; }
    return;
  }
  if (plus) { page.CurseurAvant = dernier; }
  if (!f.Curseur.empty()) { page.CurseurArriere = premier; }
}

namespace {
// A bucket's text: its key and its label, as its row shows them.
std::int64_t texteDuPaquet(const PaquetGalerie& p) {
  return static_cast<std::int64_t>(p.Cle.size() + p.Libelle.size());
}
}  // namespace

DebutDeListe<PaquetGalerie> DebutDesPaquets(std::vector<PaquetGalerie> tous, const BornePage& b) {
  std::vector<std::string> cles;
  cles.reserve(tous.size());
  for (const PaquetGalerie& p : tous) { cles.push_back(p.Cle); }
  // The buckets are at hand in the list's order, and the first page is asked for from its head.
  std::size_t suivant = 0;
  auto trouver = [&](const std::string&) -> const PaquetGalerie* {
    return suivant < tous.size() ? &tous[suivant++] : nullptr;
  };
  return DebutEnMemoire<PaquetGalerie>(std::move(cles), b, trouver, texteDuPaquet);
}

std::vector<PaquetGalerie> PaquetsDansLOrdre(const std::vector<PaquetGalerie>& comptes,
                                             const std::vector<std::string>& cles, const BornePage& b) {
  std::map<std::string_view, const PaquetGalerie*> parCle;
  for (const PaquetGalerie& p : comptes) { parCle.emplace(p.Cle, &p); }
  auto trouver = [&](const std::string& cle) -> const PaquetGalerie* {
    auto it = parCle.find(cle);
    return it == parCle.end() ? nullptr : it->second;
  };
  return PageEnMemoire<PaquetGalerie>(cles, b, trouver, texteDuPaquet);
}

}  // namespace solo
