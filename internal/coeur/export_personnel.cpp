#include "internal/coeur/export_personnel.hpp"

#include <boost/json.hpp>
#include <chrono>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

namespace json = boost::json;

namespace {

std::expected<json::array, Erreur> annoncesVues(DepotOrganisation& depot, const Contexte& ctx,
                                                const std::string& compteID,
                                                std::chrono::system_clock::time_point maintenant) {
  auto annonces = depot.AnnoncesDuCompte(ctx, compteID);
  if (!annonces) { return std::unexpected(annonces.error()); }
  json::array l;
  for (const auto& a : *annonces) {
    auto creneaux = depot.CreneauxDeLAnnonce(ctx, a.ID);
    if (!creneaux) { return std::unexpected(creneaux.error()); }
    json::object vue = AnnonceVueOrganisateur(*creneaux, maintenant, nullptr, a);
    vue["declaration_contexte"] = a.DeclarationContexte;
    vue["tiers_informes"] = a.TiersInformes;
    l.push_back(EnOrdreDeCles(vue));
  }
  return l;
}

// Its own and the others' it takes part in, with its participation when it has one.
std::expected<json::array, Erreur> sessionsVues(DepotOrganisation& depot, const Contexte& ctx,
                                                const std::string& compteID) {
  auto sessions = depot.SessionsEntrainementDuCompte(ctx, compteID);
  if (!sessions) { return std::unexpected(sessions.error()); }
  json::array l;
  for (const auto& se : *sessions) {
    auto participation = depot.ParticipationDe(ctx, se.ID, compteID);
    if (!participation) { return std::unexpected(participation.error()); }
    json::object vue{{"id", EncoderID(Domaine::SessionEntrainement, se.ID)},
                     {"annonce_id", EncoderIDOuNil(Domaine::Annonce, se.AnnonceID)},
                     {"lieu_id", EncoderIDOuNil(Domaine::Lieu, se.LieuID)},
                     {"creneau", TempsRFC3339(se.Creneau)},
                     {"duree_min", se.DureeMin == 0 ? json::value(nullptr) : json::value(se.DureeMin)},
                     {"statut", se.Statut},
                     {"rejouee_de", EncoderIDOuNil(Domaine::SessionEntrainement, se.RejoueeDe)},
                     {"cree_le", TempsRFC3339(se.CreeLe)}};
    if (*participation) {
      const Participation& p = **participation;
      vue["ma_participation"] = p.Statut;
      vue["confirmee_le"] = p.ConfirmeeLe ? json::value(TempsRFC3339(*p.ConfirmeeLe)) : json::value(nullptr);
    }
    l.push_back(std::move(vue));
  }
  return l;
}

}  // namespace

std::expected<void, Erreur> ExporterLieux(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                          json::object& doc) {
  auto lieux = depot.LieuxDuCompte(ctx, compteID);
  if (!lieux) { return std::unexpected(lieux.error()); }
  json::array deposes;
  for (const Lieu& l : *lieux) { deposes.push_back(VueLieu(l)); }
  doc["lieux_deposes"] = std::move(deposes);
  auto avis = depot.AvisLieuDuCompte(ctx, compteID);
  if (!avis) { return std::unexpected(avis.error()); }
  json::array confirmes;
  for (const std::string& lieu : *avis) { confirmes.emplace_back(lieu); }
  doc["lieux_confirmes"] = std::move(confirmes);
  auto presences = depot.PresencesDuCompte(ctx, compteID);
  if (!presences) { return std::unexpected(presences.error()); }
  json::array lp;
  for (const auto& p : *presences) {
    lp.push_back(json::object{{"id", EncoderID(Domaine::Presence, p.ID)},
                              {"lieu_id", EncoderID(Domaine::Lieu, p.LieuID)},
                              {"debut", TempsRFC3339(p.Debut)},
                              {"fin", TempsRFC3339(p.Fin)},
                              {"cree_le", TempsRFC3339(p.CreeLe)}});
  }
  doc["presences"] = std::move(lp);
  return {};
}

std::expected<void, Erreur> ExporterRencontres(DepotOrganisation& depot, const Contexte& ctx,
                                               const std::string& compteID, json::object& doc) {
  const auto maintenant = std::chrono::system_clock::now();
  auto annonces = annoncesVues(depot, ctx, compteID, maintenant);
  if (!annonces) { return std::unexpected(annonces.error()); }
  doc["annonces"] = std::move(*annonces);
  auto candidatures = depot.CandidaturesEmises(ctx, compteID);
  if (!candidatures) { return std::unexpected(candidatures.error()); }
  json::array lc;
  for (const Candidature& c : *candidatures) { lc.push_back(CandidatureVueCandidat(maintenant, c)); }
  doc["candidatures"] = std::move(lc);
  auto sessions = sessionsVues(depot, ctx, compteID);
  if (!sessions) { return std::unexpected(sessions.error()); }
  doc["sessions_entrainement"] = std::move(*sessions);
  return {};
}

}  // namespace coeur
