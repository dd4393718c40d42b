/*
 * Turns stored announcements into the JSON objects clients read, and works out the status an
 * announcement has at a given instant. The organiser's view and the reader's view start from one
 * shared set of keys, add two of their own, and go through EnOrdreDeCles last, because a key added
 * after the sort would land at the end. Nothing here reads a store or a clock: the slots, excerpt,
 * account and instant come from the caller.
 */
#include "internal/coeur/annonces.hpp"

#include <boost/json.hpp>

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

namespace {

// The keys both views share, in a key-to-value map the writer sorts.
boost::json::object VueCommune(const std::vector<CreneauAnnonce>& creneaux, const boost::json::value& extrait,
                               const Annonce& a) {
  boost::json::object o;
  o["ambiance"] = a.Ambiance;
  o["creneaux"] = CreneauxVues(creneaux);
  o["danse"] = a.Danse;
  o["espace_id"] = EncoderIDOuNil(Domaine::Espace, a.EspaceID);
  o["expire_le"] = TempsRFC3339(a.ExpireLe);
  o["extrait"] = extrait;
  o["id"] = EncoderID(Domaine::Annonce, a.ID);
  o["niveau_vise"] = a.NiveauVise;
  o["places_follower"] = a.PlacesFollower;
  o["places_indifferent"] = a.PlacesIndifferent;
  o["places_leader"] = a.PlacesLeader;
  o["publiee_le"] = TempsRFC3339(a.PublieeLe);
  o["zone_id"] = EncoderID(Domaine::Zone, a.ZoneID);
  o["zone_quartier"] = a.ZoneQuartier;
  return o;
}

}  // namespace

boost::json::object EnOrdreDeCles(const boost::json::object& o) {
  // Pointers are sorted instead of pairs, so each value is copied once, into the result. Only this
  // level is ordered: nested objects keep the order they were filled in.
  std::vector<const boost::json::key_value_pair*> paires;
  for (const auto& kv : o) { paires.push_back(&kv); }
  std::sort(paires.begin(), paires.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
  boost::json::object trie;
  for (const auto* kv : paires) { trie[kv->key()] = kv->value(); }
  return trie;
}

std::string Annonce::StatutEffectif(std::chrono::system_clock::time_point maintenant) const {
  // Only a stored "active" can read as expired: an "annulee" announcement stays "annulee" after
  // ExpireLe.
  if (Statut == "active" && maintenant > ExpireLe) { return "expiree"; }
  return Statut;
}

boost::json::array CreneauxVues(const std::vector<CreneauAnnonce>& creneaux) {
  boost::json::array vues;
  for (const CreneauAnnonce& c : creneaux) {
    boost::json::object o;
    o["debut"] = TempsRFC3339(c.Debut);
    // The key is present for every slot: 90 is written as 90, 0 as null.
    if (c.DureeMin > 0) {
      o["duree_min"] = c.DureeMin;
    } else {
      o["duree_min"] = nullptr;
    }
    vues.push_back(std::move(o));
  }
  return vues;
}

boost::json::object AnnonceVueOrganisateur(const std::vector<CreneauAnnonce>& creneaux,
                                           std::chrono::system_clock::time_point maintenant,
                                           const boost::json::value& extrait, const Annonce& a) {
  boost::json::object o = VueCommune(creneaux, extrait, a);
  o["statut"] = a.StatutEffectif(maintenant);
  o["video_id"] = EncoderID(Domaine::Video, a.VideoID);
  return EnOrdreDeCles(o);
}

boost::json::object AnnonceVueLecteur(const std::vector<CreneauAnnonce>& creneaux, const Compte* organisateur,
                                      const boost::json::value& extrait, const Annonce& a) {
  boost::json::object o = VueCommune(creneaux, extrait, a);
  // Without an account the key stays, with an empty initial.
  o["organisateur_initiale"] = organisateur != nullptr ? organisateur->InitialePublique : std::string();
  o["organisateur_verifie"] = MembreVerifie(organisateur);
  return EnOrdreDeCles(o);
}

}  // namespace coeur
