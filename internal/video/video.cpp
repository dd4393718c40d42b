#include "internal/video/video.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace video {
namespace json = boost::json;

namespace {
bool arrive(const std::optional<ObjetVideo>& o) { return o && o->DeposeLe; }

json::value tempsOuNul(const std::optional<Instant>& t) {
  if (!t) { return nullptr; }
  return json::value(TempsRFC3339(*t));
}

json::object objetArrive(const ObjetVideo& o) {
  return {{"depose_le", TempsRFC3339(*o.DeposeLe)}, {"taille_octets", o.TailleOctets}, {"type_contenu", o.TypeContenu}};
}
}  // namespace

bool SourceZonePriseValide(std::string_view s) { return s == "metadonnees" || s == "appareil"; }

json::value NilSiChaineVide(std::string_view s) {
  if (s.empty()) { return nullptr; }
  return json::value(json::string(s));
}

json::object StockageVue(const Video& v) {
  if (!v.Objet) { return {{"etat", "absent"}}; }
  if (!v.Objet->DeposeLe) { return {{"etat", "attendu"}, {"type_contenu", v.Objet->TypeContenu}}; }
  json::object o = objetArrive(*v.Objet);
  o["etat"] = "depose";
  TrierCles(o);
  return o;
}

json::value VignetteVue(const Video& v) {
  if (!arrive(v.Vignette)) { return nullptr; }
  return objetArrive(*v.Vignette);
}

std::string EtatVignette(const Video& v) {
  if (arrive(v.Vignette)) { return "prete"; }
  if (v.VignetteImpossibleMotif && !v.VignetteImpossibleMotif->empty()) { return "impossible"; }
  if (arrive(v.Objet)) { return "attendue"; }
  return "impossible";
}

json::object ZonePriseVue(const video::ZonePrise& z) {
  return {{"consentie_le", TempsRFC3339(z.ConsentieLe)},
          {"consentie_version", z.ConsentieVersion},
          {"lat", z.Lat},
          {"lon", z.Lon},
          {"precision_decimales", DecimalesZonePrise},
          {"source", z.Source}};
}

json::object Vue(const Video& v) {
  json::object o;
  o.reserve(20);  // written in key order: the sort below only checks it
  o["cree_le"] = TempsRFC3339(v.CreeLe);
  o["danse"] = v.Danse;
  o["date_prise"] = tempsOuNul(v.DatePrise);
  o["date_prise_connue"] = v.DatePrise.has_value();
  o["date_prise_deduite"] = tempsOuNul(v.DatePriseDeduite);
  o["date_prise_source"] = v.DatePriseSource;
  o["duree_s"] = v.DureeS;
  o["hauteur_px"] = v.HauteurPx ? json::value(*v.HauteurPx) : json::value(nullptr);
  o["id"] = EncoderID(Domaine::Video, v.ID);
  o["largeur_px"] = v.LargeurPx ? json::value(*v.LargeurPx) : json::value(nullptr);
  o["ref_locale"] = NilSiChaineVide(v.RefLocale);
  o["reference_externe"] = v.ReferenceExterne;
  o["source"] = v.Source;
  o["stockage"] = StockageVue(v);
  o["titre"] = v.Titre;
  o["vignette"] = VignetteVue(v);
  o["vignette_etat"] = EtatVignette(v);
  o["vignette_origine"] = v.VignetteOrigine;
  o["zone_prise"] = v.ZonePrise ? json::value(ZonePriseVue(*v.ZonePrise)) : json::value(nullptr);
  TrierCles(o);
  return o;
}

double ArrondirZone(double v) {
  // The halves are those of the decimal the coordinate was written as: 0.5005 is held a hair below
  // its half, so multiplying by 1000 before rounding would take it down. The shortest digits that
  // read back to v are that decimal; they are rounded as digits.
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) { return v; }  // no thousandths left to round
  std::array<char, 512> tampon{};  // enough for the smallest magnitude written out in full
  auto [fin, ec] = std::to_chars(tampon.data(), tampon.data() + tampon.size(), std::fabs(v), std::chars_format::fixed);
  if (ec != std::errc{}) { return v; }
  const std::string_view chiffres(tampon.data(), static_cast<std::size_t>(fin - tampon.data()));
  const std::size_t point = std::min(chiffres.find('.'), chiffres.size());
  std::int64_t milliemes = 0;
  for (std::size_t i = 0; i < point; ++i) { milliemes = milliemes * 10 + (chiffres[i] - '0'); }
  for (std::size_t i = point + 1; i < point + 4; ++i) {
    milliemes = milliemes * 10 + (i < chiffres.size() ? chiffres[i] - '0' : 0);
  }
  if (point + 4 < chiffres.size() && chiffres[point + 4] >= '5') { ++milliemes; }  // away from zero
  if (milliemes == 0) { return 0; }  // never a negative zero in a view
  return std::copysign(static_cast<double>(milliemes) / 1000, v);
}

std::string OrigineValide(std::string_view brut) { return brut == "choisie" ? "choisie" : "auto"; }

bool PeutEcraserVignette(const Video& v, std::string_view nouvelle) {
  if (nouvelle == "choisie") { return true; }
  return !arrive(v.Vignette) && v.VignetteOrigine != "choisie";
}

std::string CleExtrait(std::string_view compteID, std::string_view videoID) {
  std::string k = "u/";
  k.append(compteID).append("/").append(videoID).append("/extrait.mp4");
  return k;
}

std::vector<std::string> ClesDansLeMagasin(const Video& v) {
  std::vector<std::string> cles;
  const bool copie = v.Objet && !v.Objet->Cle.empty();
  if (copie) { cles.push_back(v.Objet->Cle); }
  if (v.Vignette && !v.Vignette->Cle.empty()) { cles.push_back(v.Vignette->Cle); }
  if (copie) { cles.push_back(CleExtrait(v.CompteID, v.ID)); }
  return cles;
}

}  // namespace video
