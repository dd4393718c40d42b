/*
 * Builds the JSON object of an account: its own keys first, then the callers' fragments, then one
 * sort over the whole.
 */
#include "internal/identite/compte_vues.hpp"

#include <boost/json.hpp>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace identite {

boost::json::object VueDuCompte(const Compte& c, const std::vector<boost::json::object>& fragments) {
  boost::json::object o;
  o["id"] = EncoderID("compte", c.ID);
  o["prenom"] = c.Prenom;
  o["initiale_publique"] = c.InitialePublique;
  o["email"] = c.EmailPrincipal;
  o["email_verifie"] = c.EmailVerifie;
  o["telephone_verifie"] = c.TelephoneVerifie;
  // Derived, not stored: both the e-mail and the telephone must be verified.
  o["membre_verifie"] = c.EmailVerifie && c.TelephoneVerifie;
  o["statut"] = c.Statut;
  o["cree_le"] = TempsRFC3339(c.CreeLe);
  o["attestation_18"] = c.Attestation18;
  o["conditions_version"] = c.ConditionsVersion;
  o["conditions_acceptees_le"] = TempsOuNul(c.ConditionsAccepteesLe);
  o["conditions_a_jour"] = AJour(c);
  o["conditions_version_courante"] = VersionConditionsCourante;
  // Runs after the account's keys so that a fragment can replace them; between two fragments, the
  // later one wins.
  for (const boost::json::object& f : fragments) {
    for (const auto& kv : f) { o[kv.key()] = kv.value(); }
  }
  // Must come last, or the fragments' new keys would stay out of order.
  TrierCles(o);
  return o;
}

boost::json::object VueDuCompte(const Compte& c) { return VueDuCompte(c, {}); }

}  // namespace identite
