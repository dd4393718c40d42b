#include "internal/canal/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/document_par_cles.hpp"
#include <chrono>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace canal {

namespace json = boost::json;

namespace {

std::expected<json::array, Erreur> invitationsVues(DepotCanal& depot, const Contexte& ctx, const std::string& espaceID) {
  auto invitations = depot.InvitationsDeLEspace(ctx, espaceID);
  if (!invitations) { return std::unexpected(invitations.error()); }
  const auto maintenant = std::chrono::system_clock::now();
  json::array l;
  for (const auto& i : *invitations) {
    l.push_back(json::object{{"id", EncoderID(Domaine::InvitationEspace, i.ID)},
                             {"jeton", i.Jeton},
                             {"nom", i.Nom},
                             {"prenom", i.Prenom},
                             {"email", i.Email},
                             {"etat", i.EtatEffectif(maintenant)},
                             {"emise_le", TempsRFC3339(i.EmiseLe)},
                             {"expire_le", TempsRFC3339(i.ExpireLe)}});
  }
  return l;
}

}  // namespace

std::expected<void, Erreur> ExporterEspaces(DepotCanal& depot, const Contexte& ctx, const std::string& compteID,
                                            SortieDocument& doc) {
  auto espaces = depot.EspacesDuCompte(ctx, compteID);
  if (!espaces) { return std::unexpected(espaces.error()); }
  doc.Liste("espaces");
  for (const auto& e : *espaces) {
    const bool anime = e.AnimateurID == compteID;
    json::object vue = EspaceVue(anime, e);
    auto adhesion = static_cast<DepotAdhesions&>(depot).AdhesionDe(ctx, e.ID, compteID);
    if (!adhesion) { return std::unexpected(adhesion.error()); }
    if (*adhesion) {
      vue["mon_role"] = (*adhesion)->Role;
      vue["mon_statut"] = (*adhesion)->Statut;
      vue["rejoint_le"] = TempsRFC3339((*adhesion)->RejointLe);
    }
    if (anime) {
      auto invitations = invitationsVues(depot, ctx, e.ID);
      if (!invitations) { return std::unexpected(invitations.error()); }
      vue["invitations"] = std::move(*invitations);
    }
    doc.Ajouter("espaces", std::move(vue));
  }
  return {};
}

std::expected<void, Erreur> ExporterLiaisons(DepotBilletterie& depot, const Contexte& ctx,
                                             const std::string& compteID, SortieDocument& doc) {
  auto liaisons = depot.LiaisonsHelloAssoDuCompte(ctx, compteID);
  if (!liaisons) { return std::unexpected(liaisons.error()); }
  doc.Liste("liaisons_helloasso");
  for (const auto& li : *liaisons) {
    auto projections = depot.ProjectionsDeLaLiaison(ctx, li.ID);
    if (!projections) { return std::unexpected(projections.error()); }
    json::array lp;
    for (const ProjectionBilletterie& p : *projections) {
      lp.push_back(json::object{
          {"form_slug", p.FormSlug}, {"tarif", p.Tarif}, {"espace_id", EncoderID(Domaine::Espace, p.EspaceID)}});
    }
    doc.Ajouter("liaisons_helloasso", json::object{{"id", EncoderID(Domaine::LiaisonHelloasso, li.ID)},
                                                   {"organization_slug", li.OrganizationSlug},
                                                   {"liee_le", TempsRFC3339(li.LieeLe)},
                                                   {"projections", std::move(lp)}});
  }
  return {};
}

}  // namespace canal
