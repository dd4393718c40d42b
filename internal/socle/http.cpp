#include "internal/socle/http.hpp"

#include <algorithm>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include "internal/socle/ascii.hpp"
#include "internal/socle/requete_lisible.hpp"
#include "internal/socle/utf8.hpp"

namespace {

// A query key or value as a form sends it: "+" is a space. Bad escapes make the pair unreadable.
std::optional<std::string> DecoderRequete(std::string_view s) {
  auto pct = boost::urls::make_pct_string_view(s);
  if (!pct) { return std::nullopt; }
  return pct->decode(boost::urls::encoding_opts(true));
}

// The query's pairs in order. A pair holding ";" or a bad escape is dropped, not the whole query:
// one stray parameter must not hide the others.
template <class F>
void ParcourirRequete(std::string_view q, F&& f) {
  while (!q.empty()) {
    auto fin = q.find('&');
    std::string_view paire = q.substr(0, fin);
    q = fin == std::string_view::npos ? std::string_view{} : q.substr(fin + 1);
    if (paire.empty() || paire.find(';') != std::string_view::npos) { continue; }
    auto egal = paire.find('=');
    auto cle = DecoderRequete(paire.substr(0, egal));
    if (!cle) { continue; }
    auto valeur = DecoderRequete(egal == std::string_view::npos ? std::string_view{} : paire.substr(egal + 1));
    if (!valeur) { continue; }
    if (f(*cle, *valeur)) { return; }
  }
}

bool CaractereDeJeton(unsigned char c) {
  if (c >= '0' && c <= '9') { return true; }
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') { return true; }
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool OctetDeValeurCookie(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

}  // namespace

std::string_view Requete::EnTete(std::string_view nom) const {
  for (const auto& [n, v] : EnTetesRecus) {
    if (EgalSansCasse(n, nom)) { return v; }
  }
  return {};
}

bool Requete::AEnTete(std::string_view nom) const {
  return std::any_of(EnTetesRecus.begin(), EnTetesRecus.end(),
                     [&](const auto& e) { return EgalSansCasse(e.first, nom); });
}

std::string Requete::Parametre(std::string_view nom) const {
  auto it = Parametres.find(nom);
  return it == Parametres.end() ? std::string{} : it->second;
}

std::string Requete::ParametreRequete(std::string_view nom) const {
  return ParametreRequeteSiPresent(nom).value_or(std::string{});
}

std::optional<std::string> Requete::ParametreRequeteSiPresent(std::string_view nom) const {
  std::optional<std::string> trouve;
  ParcourirRequete(ChaineRequete, [&](std::string& cle, std::string& valeur) {
    if (cle != nom) { return false; }
    trouve = std::move(valeur);
    return true;
  });
  return trouve;
}

bool ValeursDeRequeteLisibles(const Requete& r) {
  // Only values: a key is compared with a route's fixed names, so an unreadable one matches none.
  // A pair the walk drops (a bad escape, a ";") is skipped here too, as no handler can read it.
  bool lisibles = true;
  ParcourirRequete(r.ChaineRequete, [&](const std::string&, const std::string& valeur) {
    lisibles = valeur.find('\0') == std::string::npos && UTF8Valide(valeur);
    return !lisibles;
  });
  return lisibles;
}

std::optional<std::string> Requete::Cookie(std::string_view nom) const {
  if (nom.empty()) { return std::nullopt; }
  for (const auto& [n, ligne] : EnTetesRecus) {
    if (!EgalSansCasse(n, "Cookie")) { continue; }
    std::string_view reste = RognerASCII(ligne);
    while (!reste.empty()) {
      auto fin = reste.find(';');
      std::string_view morceau = RognerASCII(reste.substr(0, fin));
      reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
      if (morceau.empty()) { continue; }
      auto egal = morceau.find('=');
      std::string_view cle = RognerASCII(morceau.substr(0, egal));
      if (cle != nom) { continue; }
      std::string_view valeur = egal == std::string_view::npos ? std::string_view{} : morceau.substr(egal + 1);
      if (valeur.size() > 1 && valeur.front() == '"' && valeur.back() == '"') {
        valeur = valeur.substr(1, valeur.size() - 2);
      }
      // A malformed pair is skipped: a later well-formed one of the same name may still answer.
      if (!std::all_of(valeur.begin(), valeur.end(), [](char c) { return OctetDeValeurCookie(c); })) { continue; }
      if (!std::all_of(cle.begin(), cle.end(), [](char c) { return CaractereDeJeton(c); })) { continue; }
      return std::string(valeur);
    }
  }
  return std::nullopt;
}

void Reponse::DefinirEnTete(std::string_view nom, std::string_view valeur) {
  auto it = std::find_if(entetes_.begin(), entetes_.end(), [&](const auto& e) { return EgalSansCasse(e.first, nom); });
  if (it == entetes_.end()) {
    entetes_.emplace_back(std::string(nom), std::string(valeur));
    return;
  }
  it->second = std::string(valeur);
  entetes_.erase(std::remove_if(it + 1, entetes_.end(), [&](const auto& e) { return EgalSansCasse(e.first, nom); }),
                 entetes_.end());
}

void Reponse::AjouterEnTete(std::string_view nom, std::string_view valeur) {
  entetes_.emplace_back(std::string(nom), std::string(valeur));
}

void Reponse::RetirerEnTete(std::string_view nom) {
  entetes_.erase(
      std::remove_if(entetes_.begin(), entetes_.end(), [&](const auto& e) { return EgalSansCasse(e.first, nom); }),
      entetes_.end());
}

std::string_view Reponse::EnTete(std::string_view nom) const {
  for (const auto& [n, v] : entetes_) {
    if (EgalSansCasse(n, nom)) { return v; }
  }
  return {};
}

void Reponse::EcrireStatut(int statut) {
  if (statut_ == 0) { statut_ = statut; }
}

void Reponse::Ecrire(std::string_view octets) {
  EcrireStatut(200);
  if (engagee_) { return diffusion_->Ajouter(octets); }
  corps_.append(octets);
  if (diffusion_ != nullptr && corps_.size() > diffusion_->Seuil() && diffusion_->Retient()) {
    engagee_ = true;
    diffusion_->Commencer(*this);
  }
}

bool Reponse::Abandonner() {
  if (engagee_ && !diffusion_->Abandonner()) { return false; }
  engagee_ = false;
  statut_ = 0;
  corps_.clear();
  source_.reset();
  coupee_ = false;
  return true;
}

void Reponse::Tirer(std::unique_ptr<SourceDeReponse> source) {
  // The pieces a listener would ask for one at a time as its client takes them.
  constexpr std::size_t kMorceau = 256 * 1024;
  EcrireStatut(200);
  // A listener pulls it as its client takes it; a body already held there takes the rest as it is.
  if (diffusion_ != nullptr && !engagee_) {
    source_ = std::move(source);
    return;
  }
  std::string morceau;
  while (!Rompue()) {
    morceau.clear();
    auto suite = source->Suivant(morceau, kMorceau);
    if (!suite) {
      coupee_ = true;
      return;
    }
    Ecrire(morceau);
    if (!*suite) { return; }
  }
}

void Reponse::EcrirePartage(std::shared_ptr<const void> garde, std::string_view octets) {
  EcrireStatut(200);
  // The body already went to the listener: the shared part follows it there, as it must come after.
  if (engagee_) { return diffusion_->Ajouter(octets); }
  garde_ = std::move(garde);
  partage_ = octets;
}

