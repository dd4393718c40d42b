/*
 * Builds the JSON view of one presence; the initial is passed in because a presence holds only its
 * account's identifier, not the account's public data.
 */
#include "internal/coeur/presences.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

boost::json::object presenceVue(const Presence& p, const std::string& initiale) {
  boost::json::object o;
  o["compte_id"] = EncoderID(Domaine::Compte, p.CompteID);
  o["debut"] = TempsRFC3339(p.Debut);
  o["fin"] = TempsRFC3339(p.Fin);
  o["id"] = EncoderID(Domaine::Presence, p.ID);
  o["initiale"] = initiale;
  o["lieu_id"] = EncoderID(Domaine::Lieu, p.LieuID);
  return o;
}

}  // namespace coeur
