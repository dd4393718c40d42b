#include "internal/coeur/export_personnel.hpp"

#include <boost/json.hpp>
#include <chrono>

#include "internal/socle/document_par_cles.hpp"

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

namespace json = boost::json;

namespace {

std::expected<void, Erreur> annoncesVues(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                         std::chrono::system_clock::time_point maintenant, SortieDocument& doc) {
  auto annonces = depot.AnnoncesDuCompte(ctx, compteID);
  if (!annonces) { return std::unexpected(annonces.error()); }
  doc.Liste("annonces");
  for (const auto& a : *annonces) {
    auto creneaux = depot.CreneauxDeLAnnonce(ctx, a.ID);
    if (!creneaux) { return std::unexpected(creneaux.error()); }
    json::object vue = AnnonceVueOrganisateur(*creneaux, maintenant, nullptr, a);
    vue["declaration_contexte"] = a.DeclarationContexte;
    vue["tiers_informes"] = a.TiersInformes;
    doc.Ajouter("annonces", std::move(vue));
  }
  return {};
}

// Its own and the others' it takes part in, with its participation when it has one.
std::expected<void, Erreur> sessionsVues(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                         SortieDocument& doc) {
  auto sessions = depot.SessionsEntrainementDuCompte(ctx, compteID);
  if (!sessions) { return std::unexpected(sessions.error()); }
  doc.Liste("sessions_entrainement");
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
    doc.Ajouter("sessions_entrainement", std::move(vue));
  }
  return {};
}

}  // namespace

std::expected<void, Erreur> ExporterLieux(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                          SortieDocument& doc) {
  auto lieux = depot.LieuxDuCompte(ctx, compteID);
  if (!lieux) { return std::unexpected(lieux.error()); }
  doc.Liste("lieux_deposes");
  for (const Lieu& l : *lieux) { doc.Ajouter("lieux_deposes", VueLieu(l)); }
  auto avis = depot.AvisLieuDuCompte(ctx, compteID);
  if (!avis) { return std::unexpected(avis.error()); }
  doc.Liste("lieux_confirmes");
  for (const std::string& lieu : *avis) { doc.Ajouter("lieux_confirmes", json::string(lieu)); }
  auto presences = depot.PresencesDuCompte(ctx, compteID);
  if (!presences) { return std::unexpected(presences.error()); }
  doc.Liste("presences");
  for (const auto& p : *presences) {
    doc.Ajouter("presences", json::object{{"id", EncoderID(Domaine::Presence, p.ID)},
                              {"lieu_id", EncoderID(Domaine::Lieu, p.LieuID)},
                              {"debut", TempsRFC3339(p.Debut)},
                              {"fin", TempsRFC3339(p.Fin)},
                              {"cree_le", TempsRFC3339(p.CreeLe)}});
  }
  return {};
}

std::expected<void, Erreur> ExporterRencontres(DepotOrganisation& depot, const Contexte& ctx,
                                               const std::string& compteID, SortieDocument& doc) {
  const auto maintenant = std::chrono::system_clock::now();
  auto annonces = annoncesVues(depot, ctx, compteID, maintenant, doc);
  if (!annonces) { return std::unexpected(annonces.error()); }
  auto candidatures = depot.CandidaturesEmises(ctx, compteID);
  if (!candidatures) { return std::unexpected(candidatures.error()); }
  doc.Liste("candidatures");
  for (const Candidature& c : *candidatures) { doc.Ajouter("candidatures", CandidatureVueCandidat(maintenant, c)); }
  auto sessions = sessionsVues(depot, ctx, compteID, doc);
  if (!sessions) { return std::unexpected(sessions.error()); }
  return {};
}

}  // namespace coeur
