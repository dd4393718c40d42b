// The administrators' side: the working list, its additions and switches, and the publications.
#include "internal/commun/glossaire.hpp"

#include <boost/json.hpp>

#include <tuple>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace commun {

namespace json = boost::json;

namespace {

// The body of an addition, its fields tied to their JSON names by ChampsJSON.
struct ajouterTermeReq {
  std::string Terme{}, Danse{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("terme", &ajouterTermeReq::Terme), Champ("danse", &ajouterTermeReq::Danse)};
  }
};

// The identifier leaves encoded under Domaine::Terme, the same domain the switch routes use to
// read it back from the URL.
json::object termeGlossaireVue(const TermeGlossaire& t) {
  return {{"actif", t.Actif},
          {"cree_le", TempsRFC3339(t.CreeLe)},
          {"danse", t.Danse},
          {"id", EncoderID(Domaine::Terme, t.ID)},
          {"terme", t.Terme}};
}

json::object versionGlossaireVue(const VersionGlossaire& v) {
  return {{"nb_termes", v.NbTermes},
          {"numero", v.Numero},
          {"publie_le", TempsRFC3339(v.PublieLe)},
          {"publie_par", v.PubliePar}};
}

}  // namespace

// Both lists are read before anything is written, so a failure of the second still gets a plain
// error answer. Empty lists are sent as empty arrays.
void HandlersGlossaire::AdminListerGlossaire(Reponse& w, const Requete& r, const Compte&) {
  auto termes = Depot.TermesGlossaire(r.Ctx());
  if (!termes) { return RepondreEchec(w, r, termes.error()); }
  auto versions = Depot.VersionsGlossaire(r.Ctx());
  if (!versions) { return RepondreEchec(w, r, versions.error()); }
  json::array vuesTermes, vuesVersions;
  for (const TermeGlossaire& t : *termes) { vuesTermes.push_back(termeGlossaireVue(t)); }
  for (const VersionGlossaire& v : *versions) { vuesVersions.push_back(versionGlossaireVue(v)); }
  WriteJSON(w, 200, json::object{{"termes", std::move(vuesTermes)}, {"versions", std::move(vuesVersions)}});
}

void HandlersGlossaire::AdminAjouterTerme(Reponse& w, const Requete& r, const Compte&) {
  auto req = DecoderCorps<ajouterTermeReq>(r);
  // An undecodable body and a term made only of blanks get the same 400.
  if (!req || RognerEspaces(req->Terme).empty()) { return WriteErr(w, 400, "terme requis"); }
  // Trimming comes before the length check, so outer blanks do not count towards the limits. The
  // term keeps its case while the dance is lowered: " Salsa " is stored as "Salsa" as a term,
  // "salsa" as a dance.
  const TermeGlossaire t{.Terme = std::string(RognerEspaces(req->Terme)),
                         .Danse = MinusculesUTF8(RognerEspaces(req->Danse))};
  if (auto refus = TexteTropLong({{"terme", t.Terme, BorneNom}, {"danse", t.Danse, BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  auto ajoute = Depot.AjouterTermeGlossaire(r.Ctx(), t);
  if (!ajoute) {
    // A duplicate is the caller's conflict and gets its own 409; other errors take the general
    // failure path.
    if (ajoute.error().est(ErrTermeExiste)) { return WriteErr(w, 409, "ce terme est déjà au glossaire"); }
    return RepondreEchec(w, r, ajoute.error(), "ajout impossible");
  }
  WriteJSON(w, 201, termeGlossaireVue(*ajoute));
}

// Returns a closure holding this object's address and the flag, so the object must outlive the
// routes.
HandlerCompte HandlersGlossaire::AdminActiverTerme(bool actif) {
  return [this, actif](Reponse& w, const Requete& r, const Compte&) {
    auto id = IDDeLURL(r, "id", Domaine::Terme);
    if (!id) { return WriteErr(w, 404, "terme inconnu"); }
    auto existe = Depot.ActiverTermeGlossaire(r.Ctx(), *id, actif);
    if (!existe) { return RepondreEchec(w, r, existe.error()); }
    // An identifier that cannot be read and one that matches no term give the same 404. Repeating
    // a switch is harmless: the term is found and the answer is again 200 with the flag.
    if (!*existe) { return WriteErr(w, 404, "terme inconnu"); }
    WriteJSON(w, 200, json::object{{"actif", actif}});
  };
}

void HandlersGlossaire::AdminPublierGlossaire(Reponse& w, const Requete& r, const Compte& c) {
  // The author is the signed-in account's address, not something the request supplies. Publishing
  // does not compare with the previous version, so an unchanged list still gets a new number.
  auto v = Depot.PublierGlossaire(r.Ctx(), c.EmailPrincipal);
  if (!v) { return RepondreEchec(w, r, v.error(), "publication impossible"); }
  WriteJSON(w, 201, versionGlossaireVue(*v));
}

}  // namespace commun
