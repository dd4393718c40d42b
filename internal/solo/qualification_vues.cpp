/*
 * Builds the JSON of teachers and of the qualification sheet. The sheet and its teachers are
 * written by templates over a writer E, so that EcrivainJSON and ConstructeurJSON give the same
 * keys, order and nulls. ProfVue and QualificationVue run them on a ConstructeurJSON and take the
 * object out of it.
 */
#include "internal/solo/qualification_vues.hpp"

#include <boost/json.hpp>

#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// Keys are written in byte order, as every view built as a map.
template <class E>
void ecrireProf(E& e, const Prof& p) {
  e.Objet();
  e.Cle("cree_le");
  e.Temps(p.CreeLe);
  e.Cle("id");
  e.Chaine(EncoderID(Domaine::Prof, p.ID));
  e.Cle("nom");
  e.Chaine(p.Nom);
  e.FinObjet();
}

template <class E>
void identifiantOuNul(E& e, Domaine d, const std::string& uuid) {
  if (uuid.empty()) {
    e.Nul();
  } else {
    e.Chaine(EncoderID(d, uuid));
  }
}

}  // namespace

json::object ProfVue(const Prof& p) {
  ConstructeurJSON b;
  ecrireProf(b, p);
  // The builder is spent here; the outer move keeps the finished object from being copied.
  return std::move(std::move(b).Resultat().get_object());
}

// Filled by hand, so the byte order of the keys rests on the order of the assignments: "liens" has
// to come between "id" and "nom".
json::object ProfVueAvecLiens(const Prof& p, const std::vector<LienProf>& liens) {
  json::array vues;
  vues.reserve(liens.size());
  for (const LienProf& l : liens) { vues.push_back(json::object{{"plateforme", l.Plateforme}, {"url", l.URL}}); }
  json::object o;
  o["cree_le"] = TempsRFC3339(p.CreeLe);
  o["id"] = EncoderID(Domaine::Prof, p.ID);
  o["liens"] = std::move(vues);
  o["nom"] = p.Nom;
  return o;
}

json::array profsVues(const std::vector<Prof>& profs) {
  json::array vues;
  vues.reserve(profs.size());
  for (const Prof& p : profs) { vues.push_back(ProfVue(p)); }
  return vues;
}

template <class E>
void EcrireQualification(E& e, const std::optional<Qualification>& q, const std::vector<Prof>& profs) {
  // Used when there is no sheet, so that one path writes every key: its empty identifiers come out
  // as null and its level as "".
  static const Qualification vide;
  const Qualification& f = q ? *q : vide;
  e.Objet();
  e.Cle("cours_id");
  identifiantOuNul(e, Domaine::Espace, f.EspaceID);
  e.Cle("etiquettes");
  e.Tableau();
  for (const std::string& t : f.Etiquettes) { e.Chaine(t); }
  e.FinTableau();
  e.Cle("evenement_id");
  identifiantOuNul(e, Domaine::Evenement, f.EvenementID);
  e.Cle("lieu_perso_id");
  identifiantOuNul(e, Domaine::LieuPerso, f.LieuPersoID);
  e.Cle("maj_le");
  // The test is on q and not on f, whose default time would otherwise be shown as a real date.
  if (q) {
    e.Temps(q->MajLe);
  } else {
    e.Nul();
  }
  e.Cle("niveau");
  e.Chaine(f.Niveau);
  e.Cle("profs");
  e.Tableau();
  // The teachers come from the argument, not from f.ProfIDs, so they appear even without a sheet.
  for (const Prof& p : profs) { ecrireProf(e, p); }
  e.FinTableau();
  e.FinObjet();
}

// The template's body is visible in this file only, so each writer type used elsewhere needs its
// instantiation here or the link fails.
template void EcrireQualification<EcrivainJSON>(EcrivainJSON&, const std::optional<Qualification>&,
                                                const std::vector<Prof>&);
template void EcrireQualification<ConstructeurJSON>(ConstructeurJSON&, const std::optional<Qualification>&,
                                                    const std::vector<Prof>&);

json::object QualificationVue(const std::optional<Qualification>& q, const std::vector<Prof>& profs) {
  ConstructeurJSON b;
  EcrireQualification(b, q, profs);
  return std::move(std::move(b).Resultat().get_object());
}

}  // namespace solo
