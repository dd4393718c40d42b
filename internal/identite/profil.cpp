/*
 * Turns a decoded profile request into the Profil to store, or into a 400 refusal with the text of
 * the first broken rule. Free texts are trimmed, then checked, then kept in their trimmed form.
 * The profile is built locally, so a refusal hands back nothing of it. Zone count and height are
 * judged first, then the general texts, the zones, the dances and the equipment.
 */
#include "internal/identite/profil.hpp"

#include <algorithm>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

namespace {

std::string Rogne(std::string_view s) { return std::string(RognerEspaces(s)); }
std::string RogneMinuscule(std::string_view s) { return MinusculesUTF8(RognerEspaces(s)); }

Refus Refuse(std::string message) { return Refus{400, std::move(message), {}}; }

bool NiveauValide(std::string_view n) { return n == "debutant" || n == "intermediaire" || n == "avance"; }
// An empty role means not given and passes; NiveauValide has no such case, so each dance must
// carry a level.
bool RoleValide(std::string_view r) { return r.empty() || r == "leader" || r == "follower" || r == "les_deux"; }

}  // namespace

std::expected<Profil, Refus> ProfilDepuisRequete(const std::string& compteID, const ProfilReq& req) {
  // Looked at before any zone's content.
  if (req.Zones.size() > ZonesMax) { return std::unexpected(Refuse("au plus 2 zones d'entraînement (RG-3)")); }
  // Checked while still a long long: cast to int first, 4294967466 would typically become 170 and
  // pass.
  if (req.TailleCm < 0 || req.TailleCm > TailleCmMax) {
    return std::unexpected(Refuse("taille en centimètres entre 1 et 300 (0 = non renseignée)"));
  }
  Profil p;
  p.CompteID = compteID;
  p.Presentation = Rogne(req.Presentation);
  p.Genre = Rogne(req.Genre);
  p.TailleCm = static_cast<int>(req.TailleCm);
  p.VisibiliteRegionale = req.VisibiliteRegionale;
  // A request that leaves this out gets true, so the confirmation is turned off only by an
  // explicit false.
  p.ConfirmerSuppressionVideo = req.ConfirmerSuppressionVideo.value_or(true);
  if (auto refus =
          TexteTropLong({{"presentation", p.Presentation, BorneTextePublic}, {"genre", p.Genre, BorneLibelle}})) {
    return std::unexpected(Refuse(std::move(*refus)));
  }

  for (const ProfilZoneReq& z : req.Zones) {
    ProfilZone zone{Rogne(z.Libelle), Rogne(z.Quartier)};
    // Tested after trimming, so a label made of spaces counts as missing.
    if (zone.Libelle.empty() || zone.Quartier.empty()) {
      return std::unexpected(Refuse("chaque zone exige un libellé et un quartier"));
    }
    if (auto refus =
            TexteTropLong({{"libelle", zone.Libelle, BorneLibelle}, {"quartier", zone.Quartier, BorneLibelle}})) {
      return std::unexpected(Refuse(std::move(*refus)));
    }
    p.Zones.push_back(std::move(zone));
  }

  for (const ProfilDanseReq& d : req.Danses) {
    std::string nom = RogneMinuscule(d.Danse);
    if (nom.empty()) { return std::unexpected(Refuse("chaque danse doit être nommée")); }
    if (auto refus = TexteTropLong({{"danse", nom, BorneLibelle}, {"ecoles", RognerEspaces(d.Ecoles), BorneNom}})) {
      return std::unexpected(Refuse(std::move(*refus)));
    }
    // Compared as sent: "Debutant" or " avance" are not levels.
    if (!NiveauValide(d.Niveau)) { return std::unexpected(Refuse("niveau invalide (debutant|intermediaire|avance)")); }
    if (!RoleValide(d.RoleDanse)) { return std::unexpected(Refuse("rôle invalide (leader|follower|les_deux)")); }
    if (d.Musicalite < 0 || d.Musicalite > 4) {
      return std::unexpected(Refuse("musicalité entre 1 et 4 (0 = non renseignée)"));
    }
    if (d.Annees < 0 || d.Annees > AnneesMax) { return std::unexpected(Refuse("années de pratique invalides")); }
    ProfilDanse danse{std::move(nom), d.Niveau, static_cast<int>(d.Annees), d.RoleDanse, static_cast<int>(d.Musicalite),
                      Rogne(d.Ecoles)};
    // A dance named twice keeps the place of its first mention and the values of its last.
    auto deja = std::find_if(p.Danses.begin(), p.Danses.end(),
                             [&danse](const ProfilDanse& e) { return e.Danse == danse.Danse; });
    // Names are already trimmed and lower-cased here: salsa, bachata, then " Salsa " leaves salsa,
    // bachata, with salsa holding the third entry's values.
    if (deja != p.Danses.end()) {
      *deja = std::move(danse);
    } else {
      p.Danses.push_back(std::move(danse));
    }
  }

  for (const std::string& m : req.Materiel) {
    std::string objet = RogneMinuscule(m);
    if (auto refus = TexteTropLong({{"materiel", objet, BorneLibelle}})) {
      return std::unexpected(Refuse(std::move(*refus)));
    }
    // An empty item or a repeat is skipped without a refusal, unlike an empty zone label or dance
    // name; first mentions keep their order.
    if (objet.empty() || std::find(p.Materiel.begin(), p.Materiel.end(), objet) != p.Materiel.end()) { continue; }
    p.Materiel.push_back(std::move(objet));
  }
  return p;
}

}  // namespace identite
