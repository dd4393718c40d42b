/*
 * Holds the rules on a place's kind, its geocoding text and its JSON view. One template writes the
 * view for both the text writer and the tree builder, so the long list and the single answers
 * cannot drift apart.
 */
#include "internal/coeur/lieux.hpp"

#include <boost/json.hpp>

#include <algorithm>

#include "internal/coeur/zones.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

// Exact comparison, case and blanks included.
bool TypeLieuValide(std::string_view type) {
  return std::find(typesLieuValides.begin(), typesLieuValides.end(), type) != typesLieuValides.end();
}

// A place named "Studio A" in district "Centre", without address, gives "Studio A, Centre". The
// separator is added only between two non-empty parts; with nothing filled in the result is empty.
std::string RequeteDeGeocodage(const Lieu& l) {
  std::string q = !l.AdresseExacte.empty() ? l.AdresseExacte : l.Nom;
  if (!l.Quartier.empty()) {
    if (!q.empty()) { q += ", "; }
    q += l.Quartier;
  }
  return q;
}

// Each place is copied because the walk lends it for one call only. On failure the places already
// gathered are dropped.
std::expected<std::vector<LieuSitue>, Erreur> DepotLieux::Referentiel(const Contexte& ctx,
                                                                      const std::optional<Coordonnee>& depart) {
  std::vector<LieuSitue> lieux;
  auto ok = ParcourirReferentiel(ctx, depart, [&](const LieuSitue& l) { lieux.push_back(l); });
  if (!ok) { return std::unexpected(ok.error()); }
  return lieux;
}

// `distance` has three states: a null pointer omits "distance_m", a pointer to an empty optional
// writes null, and a pointer to a value writes the number. Keys are written in the order of the
// calls, so a new one must be placed at its byte-order rank.
template <class E>
void EcrireVueLieu(E& e, const Lieu& l, const std::optional<double>* distance) {
  // A home shows only its district, whatever the store holds.
  const bool domicile = l.Type == "domicile";
  e.Objet();
  // A missing address omits its key, whereas a missing point is written as null.
  if (!domicile && !l.AdresseExacte.empty()) {
    e.Cle("adresse_exacte");
    e.Chaine(l.AdresseExacte);
  }
  e.Cle("coordonnee");
  if (domicile || !l.Coordonnee) {
    e.Nul();
  } else {
    e.Objet();
    e.Cle("latitude");
    e.Reel(l.Coordonnee->Latitude);
    e.Cle("longitude");
    e.Reel(l.Coordonnee->Longitude);
    e.FinObjet();
  }
  e.Cle("couvert");
  e.Booleen(l.Couvert);
  e.Cle("cree_le");
  e.Temps(l.CreeLe);
  if (distance) {
    e.Cle("distance_m");
    if (*distance) {
      e.Reel(**distance);
    } else {
      e.Nul();
    }
  }
  e.Cle("id");
  e.Chaine(EncoderID(Domaine::Lieu, l.ID));
  e.Cle("miroir");
  e.Booleen(l.Miroir);
  e.Cle("nom");
  e.Chaine(l.Nom);
  e.Cle("quartier");
  e.Chaine(l.Quartier);
  e.Cle("sol");
  e.Chaine(l.Sol);
  e.Cle("sono");
  e.Booleen(l.Sono);
  e.Cle("statut_verif");
  e.Chaine(l.StatutVerif);
  e.Cle("surface");
  e.Chaine(l.Surface);
  e.Cle("type");
  e.Chaine(l.Type);
  e.FinObjet();
}

// The template's body is visible only here, so each writer used elsewhere needs its instantiation
// below; a new writer without one fails at link time.
template void EcrireVueLieu<EcrivainJSON>(EcrivainJSON&, const Lieu&, const std::optional<double>*);
template void EcrireVueLieu<ConstructeurJSON>(ConstructeurJSON&, const Lieu&, const std::optional<double>*);

boost::json::object VueLieu(const Lieu& l) {
  ConstructeurJSON b;
  EcrireVueLieu(b, l, nullptr);
  return std::move(std::move(b).Resultat().as_object());
}

// The pointer is never null, so "distance_m" is present even when the distance is unknown.
boost::json::object lieuVueSituee(const LieuSitue& l) {
  ConstructeurJSON b;
  EcrireVueLieu(b, l, &l.DistanceM);
  return std::move(std::move(b).Resultat().as_object());
}

}  // namespace coeur
