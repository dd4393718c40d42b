/*
 * Writes an account's contacts and shares into its personal-data export. ClesExport pairs each key
 * with a writer, which runs later with the account's id, reads the whole list from the repository
 * and streams it into the document. For each item the writer picks the other side and asks for its
 * public initial, so that account's id never enters the view.
 */
#include "internal/social/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace social {

namespace json = boost::json;

namespace {

// "voir,copier" as the list the share's view shows.
json::array actionsEnListe(const std::string& actions) {
  // "voir,copier": the comma at 4 gives "voir", the search resumes at 5, finds none and takes the
  // rest, "copier". An empty text gives an empty list, but "voir," ends with an empty element,
  // since 5 equals the size and the loop runs once more.
  json::array l;
  std::size_t debut = 0;
  while (debut <= actions.size() && !actions.empty()) {
    const std::size_t fin = actions.find(',', debut);
    l.emplace_back(actions.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) { break; }
    debut = fin + 1;
  }
  return l;
}

// The shares one way: `emis` shows the beneficiary under `cle`, otherwise the owner.
EcrireCle partagesVues(DepotSocial& depot, std::shared_ptr<ComptesPseudonymes> pseudos, std::string_view cle,
                       bool emis) {
  // `cle` is a view kept until the writer runs, so it must point to lasting text such as the
  // literals passed by ClesExport.
  return [&depot, pseudos, cle, emis](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
    auto partages = emis ? depot.PartagesEmisParLeCompte(ctx, compteID) : depot.PartagesRecus(ctx, compteID);
    return EcrireListe(doc, partages, [&](const Partage& p) {
      return VuePartageExporte(p, cle, pseudos->InitialePublique(ctx, emis ? p.BeneficiaireID : p.ProprietaireID));
    });
  };
}

}  // namespace

// The role is that of `compteID`: any account other than the proposer is taken as the recipient.
json::object VueContact(const LienContact& l, const std::string& compteID, const std::string& initiale) {
  return json::object{{"id", EncoderID(Domaine::Contact, l.ID)},
                      {"statut", l.Statut},
                      {"role", l.ProposantID == compteID ? "proposant" : "destinataire"},
                      {"avec_initiale", initiale},
                      {"cree_le", TempsRFC3339(l.CreeLe)}};
}

json::object VuePartageExporte(const Partage& p, std::string_view cle, const std::string& initiale) {
  return json::object{{"id", EncoderID(Domaine::Partage, p.ID)},
                      {"video_id", EncoderID(Domaine::Video, p.VideoID)},
                      {"actions", actionsEnListe(p.Actions)},
                      {"statut", p.Statut},
                      {"cree_le", TempsRFC3339(p.CreeLe)},
                      {cle, initiale}};
}

// The writers hold `depot` by reference: it must outlive them.
std::vector<CleDocument> ClesExport(DepotSocial& depot, std::shared_ptr<ComptesPseudonymes> pseudos) {
  return {
      {"contacts",
       [&depot, pseudos](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         return EcrireListe(doc, depot.LiensDuCompte(ctx, compteID), [&](const LienContact& l) {
           // The initial shown is that of the opposite side: the recipient's if the account
           // proposed, otherwise the proposer's.
           const bool proposant = l.ProposantID == compteID;
           return VueContact(l, compteID, pseudos->InitialePublique(ctx, proposant ? l.DestinataireID : l.ProposantID));
         });
       }},
      {"partages_emis", partagesVues(depot, pseudos, "beneficiaire_initiale", true)},
      {"partages_recus", partagesVues(depot, pseudos, "de_initiale", false)},
  };
}

}  // namespace social
