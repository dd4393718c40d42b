/*
 * Writes an account's spaces and HelloAsso links into a personal export, as a stream. ClesExport
 * pairs each top-level key with a function that reads the account's rows and writes them one
 * element at a time. A space goes through espaceEcrit, which adds the invitations when the account
 * is its animateur. The first failed read or write is returned as an error.
 */
#include "internal/canal/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace canal {

namespace json = boost::json;

namespace {

std::expected<void, Erreur> espaceEcrit(DepotCanal& depot, const Contexte& ctx, const std::string& compteID,
                                        const Espace& e, DocumentEnFlux& doc) {
  const bool anime = e.AnimateurID == compteID;
  auto adhesion = static_cast<DepotAdhesions&>(depot).AdhesionDe(ctx, e.ID, compteID);
  if (!adhesion) { return std::unexpected(adhesion.error()); }
  json::object vue = VueEspaceDuCompte(anime, e, *adhesion);
  // Someone who does not run the space gets no invitations and no entry code.
  if (!anime) { return doc.Element(std::move(vue)); }
  // Up to a thousand invitations: written one by one, no tree of them beside the text.
  auto invitations = depot.InvitationsDeLEspace(ctx, e.ID);
  if (!invitations) { return std::unexpected(invitations.error()); }
  // Read once, so all the invitations of this space are judged at the same instant.
  const auto maintenant = std::chrono::system_clock::now();
  return EcrireAvecListe(doc, std::move(vue), "invitations", [&]() -> std::expected<void, Erreur> {
    for (const auto& i : *invitations) {
      // Stops at the first element that cannot be written and passes its error up.
      if (auto ecrite = doc.Element(VueInvitationExportee(i, maintenant)); !ecrite) { return ecrite; }
    }
    return {};
  });
}

}  // namespace

json::object VueEspaceDuCompte(bool anime, const Espace& e, const std::optional<Adhesion>& adhesion) {
  json::object vue = EspaceVue(anime, e);
  // Without a membership the three keys are left out, not set to null.
  if (adhesion) {
    vue["mon_role"] = adhesion->Role;
    vue["mon_statut"] = adhesion->Statut;
    vue["rejoint_le"] = TempsRFC3339(adhesion->RejointLe);
  }
  return vue;
}

// Leaves out utilisee_par_initiale and billet_rembourse_le, which invitationVue has, so it needs
// no account or ticketing lookup.
json::object VueInvitationExportee(const InvitationEspace& i, std::chrono::system_clock::time_point maintenant) {
  return json::object{{"id", EncoderID(Domaine::InvitationEspace, i.ID)},
                      {"jeton", i.Jeton},
                      {"nom", i.Nom},
                      {"prenom", i.Prenom},
                      {"email", i.Email},
                      {"etat", i.EtatEffectif(maintenant)},
                      {"emise_le", TempsRFC3339(i.EmiseLe)},
                      {"expire_le", TempsRFC3339(i.ExpireLe)}};
}

json::object VueLiaisonExportee(const LiaisonHelloAsso& li, const std::vector<ProjectionBilletterie>& projections) {
  json::array lp;
  for (const ProjectionBilletterie& p : projections) {
    // The space id is encoded as in the spaces' own entries, so the two can be matched within the
    // export.
    lp.push_back(json::object{
        {"form_slug", p.FormSlug}, {"tarif", p.Tarif}, {"espace_id", EncoderID(Domaine::Espace, p.EspaceID)}});
  }
  return json::object{{"id", EncoderID(Domaine::LiaisonHelloasso, li.ID)},
                      {"organization_slug", li.OrganizationSlug},
                      {"liee_le", TempsRFC3339(li.LieeLe)},
                      {"projections", std::move(lp)}};
}

// The functions hold references to both repositories, which must outlive the returned vector.
std::vector<CleDocument> ClesExport(DepotCanal& espaces, DepotBilletterie& billetterie) {
  return {
      {"espaces",
       [&espaces](const Contexte& ctx, const std::string& compteID,
                  DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         return EcrireChacun(doc, espaces.EspacesDuCompte(ctx, compteID),
                             [&](const Espace& e) { return espaceEcrit(espaces, ctx, compteID, e, doc); });
       }},
      {"liaisons_helloasso",
       [&billetterie](const Contexte& ctx, const std::string& compteID,
                      DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         return EcrireChacun(doc, billetterie.LiaisonsHelloAssoDuCompte(ctx, compteID),
                             [&](const LiaisonHelloAsso& li) -> std::expected<void, Erreur> {
                               // Read separately for each link; a failure here ends the export of
                               // this key instead of writing the link without its projections.
                               auto projections = billetterie.ProjectionsDeLaLiaison(ctx, li.ID);
                               if (!projections) { return std::unexpected(projections.error()); }
                               return doc.Element(VueLiaisonExportee(li, *projections));
                             });
       }},
  };
}

}  // namespace canal
