/*
 * Turns a video record into its JSON view and holds a few rules about its thumbnail, its zone and
 * its object keys. The writers are templates over the emitter, so one body produces the same keys
 * through either EcrivainJSON or ConstructeurJSON. EcrireVue writes the whole view and hands
 * storage, thumbnail and zone to the helpers, which the smaller view functions also run alone on a
 * ConstructeurJSON. Nothing is shared between calls: each works from its arguments.
 */
#include "internal/video/video.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace video {
namespace json = boost::json;

namespace {
// A reserved object has a record but no DeposeLe, so the presence of the record alone does not
// mean that its bytes came.
bool arrive(const std::optional<ObjetVideo>& o) { return o && o->DeposeLe; }

// An optional field: its value, or null.
template <class E>
void tempsOuNul(E& e, const std::optional<Instant>& t) {
  return t ? e.Temps(*t) : e.Nul();
}
template <class E>
void entierOuNul(E& e, const std::optional<int>& n) {
  return n ? e.Entier(*n) : e.Nul();
}

// A reservation shows its type but no size, since only an arrived object has "taille_octets" and
// "depose_le". Each branch keeps its keys in byte order.
template <class E>
void ecrireStockage(E& e, const Video& v) {
  e.Objet();
  if (!v.Objet) {
    e.Cle("etat");
    e.Chaine("absent");
  } else if (!v.Objet->DeposeLe) {
    e.Cle("etat");
    e.Chaine("attendu");
    e.Cle("type_contenu");
    e.Chaine(v.Objet->TypeContenu);
  } else {
    e.Cle("depose_le");
    e.Temps(*v.Objet->DeposeLe);
    e.Cle("etat");
    e.Chaine("depose");
    e.Cle("taille_octets");
    e.Entier(v.Objet->TailleOctets);
    e.Cle("type_contenu");
    e.Chaine(v.Objet->TypeContenu);
  }
  e.FinObjet();
}

template <class E>
void ecrireVignette(E& e, const Video& v, const AdresseLecture* adresse) {
  // A thumbnail only reserved gives null, like none at all; the dereference of DeposeLe below
  // relies on this return.
  if (!arrive(v.Vignette)) { return e.Nul(); }
  e.Objet();
  e.Cle("depose_le");
  e.Temps(*v.Vignette->DeposeLe);
  if (adresse) {
    e.Cle("expire_dans_s");
    e.Entier(adresse->ExpireDansS);
  }
  e.Cle("taille_octets");
  e.Entier(v.Vignette->TailleOctets);
  e.Cle("type_contenu");
  e.Chaine(v.Vignette->TypeContenu);
  // The address is tested twice because byte order puts "expire_dans_s" before the size and "url"
  // last.
  if (adresse) {
    e.Cle("url");
    e.Chaine(adresse->URL);
  }
  e.FinObjet();
}

// Lat and Lon are written as held: nothing is rounded here, although "precision_decimales"
// announces three decimals.
template <class E>
void ecrireZone(E& e, const video::ZonePrise& z) {
  e.Objet();
  e.Cle("consentie_le");
  e.Temps(z.ConsentieLe);
  e.Cle("consentie_version");
  e.Chaine(z.ConsentieVersion);
  e.Cle("lat");
  e.Reel(z.Lat);
  e.Cle("lon");
  e.Reel(z.Lon);
  e.Cle("precision_decimales");
  e.Entier(DecimalesZonePrise);
  e.Cle("source");
  e.Chaine(z.Source);
  e.FinObjet();
}
}  // namespace

bool SourceZonePriseValide(std::string_view s) { return s == "metadonnees" || s == "appareil"; }

json::value NilSiChaineVide(std::string_view s) {
  if (s.empty()) { return nullptr; }
  return json::value(json::string(s));
}

json::object StockageVue(const Video& v) {
  ConstructeurJSON b;
  ecrireStockage(b, v);
  // get_object needs an object at the root, which ecrireStockage writes in each of its branches.
  // VignetteVue returns a plain value instead, because its root may be null.
  return std::move(std::move(b).Resultat().get_object());
}

json::value VignetteVue(const Video& v) {
  ConstructeurJSON b;
  ecrireVignette(b, v, nullptr);
  return std::move(b).Resultat();
}

// The order of the tests matters: an arrived thumbnail wins over a recorded motive, and a motive
// wins over an arrived copy. With neither thumbnail nor motive, a copy still only reserved gives
// "impossible", not "attendue".
std::string EtatVignette(const Video& v) {
  if (arrive(v.Vignette)) { return "prete"; }
  if (v.VignetteImpossibleMotif && !v.VignetteImpossibleMotif->empty()) { return "impossible"; }
  if (arrive(v.Objet)) { return "attendue"; }
  return "impossible";
}

json::object ZonePriseVue(const video::ZonePrise& z) {
  ConstructeurJSON b;
  ecrireZone(b, z);
  return std::move(std::move(b).Resultat().get_object());
}

template <class E>
void EcrireVue(E& e, const Video& v, const ComplementsVue<E>& en_plus) {
  // Keys in byte order, "qualification" in its place when a listing adds it.
  e.Objet();
  e.Cle("cree_le");
  e.Temps(v.CreeLe);
  e.Cle("danse");
  e.Chaine(v.Danse);
  e.Cle("date_prise");
  tempsOuNul(e, v.DatePrise);
  e.Cle("date_prise_connue");
  e.Booleen(v.DatePrise.has_value());
  e.Cle("date_prise_deduite");
  tempsOuNul(e, v.DatePriseDeduite);
  e.Cle("date_prise_source");
  e.Chaine(v.DatePriseSource);
  e.Cle("duree_s");
  e.Reel(v.DureeS);
  e.Cle("hauteur_px");
  entierOuNul(e, v.HauteurPx);
  e.Cle("id");
  e.Chaine(EncoderID(Domaine::Video, v.ID));
  e.Cle("largeur_px");
  entierOuNul(e, v.LargeurPx);
  if (en_plus.Qualification) {
    e.Cle("qualification");
    // The key is already out, so the callback must write exactly one value.
    en_plus.Qualification(e);
  }
  e.Cle("ref_locale");
  ChaineOuNul(e, v.RefLocale);
  e.Cle("reference_externe");
  e.Chaine(v.ReferenceExterne);
  e.Cle("source");
  e.Chaine(v.Source);
  e.Cle("stockage");
  ecrireStockage(e, v);
  e.Cle("titre");
  e.Chaine(v.Titre);
  e.Cle("vignette");
  ecrireVignette(e, v, en_plus.Vignette);
  e.Cle("vignette_etat");
  e.Chaine(EtatVignette(v));
  e.Cle("vignette_origine");
  e.Chaine(v.VignetteOrigine);
  e.Cle("zone_prise");
  if (v.ZonePrise) {
    ecrireZone(e, *v.ZonePrise);
  } else {
    e.Nul();
  }
  e.FinObjet();
}

// The template's body is visible only here: another emitter type needs its own line, or its
// callers will not link.
template void EcrireVue<EcrivainJSON>(EcrivainJSON&, const Video&, const ComplementsVue<EcrivainJSON>&);
template void EcrireVue<ConstructeurJSON>(ConstructeurJSON&, const Video&, const ComplementsVue<ConstructeurJSON>&);

json::object Vue(const Video& v) {
  ConstructeurJSON b;
  EcrireVue(b, v);
  return std::move(std::move(b).Resultat().get_object());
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
  // Without a point, find gives npos and the whole text is the integer part: "48" reads as 48,
  // then three missing decimals count as zeros, giving 48000.
  const std::size_t point = std::min(chiffres.find('.'), chiffres.size());
  // Below 1e12 the thousandths stay near 1e15 at most, which both int64 and a double hold exactly.
  std::int64_t milliemes = 0;
  for (std::size_t i = 0; i < point; ++i) { milliemes = milliemes * 10 + (chiffres[i] - '0'); }
  for (std::size_t i = point + 1; i < point + 4; ++i) {
    milliemes = milliemes * 10 + (i < chiffres.size() ? chiffres[i] - '0' : 0);
  }
  // The fourth decimal alone settles the rounding: 0.5005 gives 500, then its 5 makes 501, hence
  // 0.501.
  if (point + 4 < chiffres.size() && chiffres[point + 4] >= '5') { ++milliemes; }  // away from zero
  if (milliemes == 0) { return 0; }  // never a negative zero in a view
  return std::copysign(static_cast<double>(milliemes) / 1000, v);
}

std::string OrigineValide(std::string_view brut) { return brut == "choisie" ? "choisie" : "auto"; }

bool PeutEcraserVignette(const Video& v, std::string_view nouvelle) {
  if (nouvelle == "choisie") { return true; }
  // A chosen thumbnail blocks an automatic one even while it is only reserved.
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
  // No record says whether an excerpt exists, so its key is derived from the identifiers whenever
  // the copy has a key; it may name nothing in the store.
  if (copie) { cles.push_back(CleExtrait(v.CompteID, v.ID)); }
  return cles;
}

}  // namespace video
