/*
 * Works out an application's status at a given instant, checks the role and refusal formula a
 * request may carry, and builds the JSON shown to each side. Both views take the instant from the
 * caller and go through StatutEffectif, so a passed deadline shows although the stored status is
 * still envoyee. The organiser's view identifies the applicant, while the candidate's identifies
 * the announcement and carries the refusal formula.
 */
#include "internal/coeur/candidatures.hpp"

#include <boost/json.hpp>

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

namespace {

boost::json::value texteOuNull(const std::string& s) {
  if (s.empty()) { return nullptr; }
  return boost::json::string(s);
}

}  // namespace

std::string Candidature::StatutEffectif(std::chrono::system_clock::time_point maintenant) const {
  // Only envoyee can lapse: acceptee or retiree stays as stored after the deadline. With a
  // deadline of 10:00:00, an application read at 10:00:01 is expiree.
  if (Statut == "envoyee" && maintenant > EcheanceSLA) { return "expiree"; }
  return Statut;
}

bool roleProposeValide(std::string_view role) {
  return role.empty() || role == "leader" || role == "follower" || role == "les_deux";
}

bool formuleValide(std::string_view formule) {
  // An empty formula is not in the list, so unlike an empty role it is refused.
  return std::ranges::find(formulesRefus, formule) != formulesRefus.end();
}

boost::json::object CandidatureVueCandidat(std::chrono::system_clock::time_point maintenant, const Candidature& c) {
  boost::json::object o;
  o["annonce_id"] = EncoderID(Domaine::Annonce, c.AnnonceID);
  o["echeance_sla"] = TempsRFC3339(c.EcheanceSLA);
  o["envoyee_le"] = TempsRFC3339(c.EnvoyeeLe);
  o["formule_reponse"] = texteOuNull(c.FormuleReponse);
  o["id"] = EncoderID(Domaine::Candidature, c.ID);
  o["message"] = c.Message;
  o["role"] = texteOuNull(c.RolePropose);
  o["statut"] = c.StatutEffectif(maintenant);
  return o;
}

boost::json::object CandidatureVueOrganisateur(const std::string& initiale,
                                               std::chrono::system_clock::time_point maintenant,
                                               const Candidature& c) {
  boost::json::object o;
  o["candidat_id"] = EncoderID(Domaine::Compte, c.CandidatID);
  o["candidat_initiale"] = initiale;
  o["echeance_sla"] = TempsRFC3339(c.EcheanceSLA);
  o["envoyee_le"] = TempsRFC3339(c.EnvoyeeLe);
  o["id"] = EncoderID(Domaine::Candidature, c.ID);
  o["message"] = c.Message;
  o["role"] = texteOuNull(c.RolePropose);
  o["statut"] = c.StatutEffectif(maintenant);
  return o;
}

}  // namespace coeur
