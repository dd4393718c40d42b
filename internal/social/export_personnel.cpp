#include "internal/social/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/document_par_cles.hpp"

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace social {

namespace json = boost::json;

namespace {

// "voir,copier" as the list the share's view shows.
json::array actionsEnListe(const std::string& actions) {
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

void partagesVues(SortieDocument& doc, std::string_view section, const std::vector<Partage>& partages,
                  std::string_view cle, const Contexte& ctx, ComptesPseudonymes& pseudos, bool emis) {
  doc.Liste(section);
  for (const Partage& p : partages) {
    const std::string& autre = emis ? p.BeneficiaireID : p.ProprietaireID;
    doc.Ajouter(section, json::object{{"id", EncoderID(Domaine::Partage, p.ID)},
                             {"video_id", EncoderID(Domaine::Video, p.VideoID)},
                             {"actions", actionsEnListe(p.Actions)},
                             {"statut", p.Statut},
                             {"cree_le", TempsRFC3339(p.CreeLe)},
                             {cle, pseudos.InitialePublique(ctx, autre)}});
  }
}

}  // namespace

std::expected<void, Erreur> ExporterContactsEtPartages(DepotSocial& depot, ComptesPseudonymes& pseudos,
                                                       const Contexte& ctx, const std::string& compteID,
                                                       SortieDocument& doc) {
  auto liens = depot.LiensDuCompte(ctx, compteID);
  if (!liens) { return std::unexpected(liens.error()); }
  doc.Liste("contacts");
  for (const auto& l : *liens) {
    const bool proposant = l.ProposantID == compteID;
    doc.Ajouter(
        "contacts",
        json::object{{"id", EncoderID(Domaine::Contact, l.ID)},
                     {"statut", l.Statut},
                     {"role", proposant ? "proposant" : "destinataire"},
                     {"avec_initiale", pseudos.InitialePublique(ctx, proposant ? l.DestinataireID : l.ProposantID)},
                     {"cree_le", TempsRFC3339(l.CreeLe)}});
  }
  auto emis = depot.PartagesEmisParLeCompte(ctx, compteID);
  if (!emis) { return std::unexpected(emis.error()); }
  partagesVues(doc, "partages_emis", *emis, "beneficiaire_initiale", ctx, pseudos, true);
  auto recus = depot.PartagesRecus(ctx, compteID);
  if (!recus) { return std::unexpected(recus.error()); }
  partagesVues(doc, "partages_recus", *recus, "de_initiale", ctx, pseudos, false);
  return {};
}

}  // namespace social
