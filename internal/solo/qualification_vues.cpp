#include "internal/solo/qualification_vues.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace solo {

namespace json = boost::json;

// Keys are written in byte order, as every view built as a map.
json::object ProfVue(const Prof& p) {
  json::object o;
  o["cree_le"] = TempsRFC3339(p.CreeLe);
  o["id"] = EncoderID(Domaine::Prof, p.ID);
  o["nom"] = p.Nom;
  return o;
}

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

json::array ProfsVuesAvecLiens(const std::vector<Prof>& profs,
                               const std::map<std::string, std::vector<LienProf>>& liens) {
  static const std::vector<LienProf> aucun;
  json::array vues;
  vues.reserve(profs.size());
  for (const Prof& p : profs) {
    auto it = liens.find(p.ID);
    vues.push_back(ProfVueAvecLiens(p, it == liens.end() ? aucun : it->second));
  }
  return vues;
}

json::array profsVues(const std::vector<Prof>& profs) {
  json::array vues;
  vues.reserve(profs.size());
  for (const Prof& p : profs) { vues.push_back(ProfVue(p)); }
  return vues;
}

json::object QualificationVue(const std::optional<Qualification>& q, const std::vector<Prof>& profs) {
  static const Qualification vide;
  const Qualification& f = q ? *q : vide;
  json::array etiquettes;
  for (const std::string& e : f.Etiquettes) { etiquettes.push_back(json::string(e)); }
  json::object o;
  o["cours_id"] = EncoderIDOuNil(Domaine::Espace, f.EspaceID);
  o["etiquettes"] = std::move(etiquettes);
  o["evenement_id"] = EncoderIDOuNil(Domaine::Evenement, f.EvenementID);
  o["lieu_perso_id"] = EncoderIDOuNil(Domaine::LieuPerso, f.LieuPersoID);
  o["maj_le"] = q ? json::value(TempsRFC3339(q->MajLe)) : json::value(nullptr);
  o["niveau"] = f.Niveau;
  o["profs"] = profsVues(profs);
  return o;
}

}  // namespace solo
