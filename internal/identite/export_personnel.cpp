#include "internal/identite/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/document_par_cles.hpp"

#include "internal/identite/profil_handlers.hpp"

namespace identite {

std::expected<void, Erreur> ExporterIdentites(DepotIdentitesIdP& idp, DepotProfil& profils, const Contexte& ctx,
                                              const std::string& compteID, SortieDocument& doc) {
  auto identites = idp.IdentitesDuCompte(ctx, compteID);
  if (!identites) { return std::unexpected(identites.error()); }
  doc.Liste("identites");
  for (const auto& i : *identites) {
    doc.Ajouter("identites", boost::json::object{{"fournisseur", i.Fournisseur},
                                        {"identifiant_externe", i.IdentifiantExterne},
                                        {"email_transmis", i.EmailTransmis}});
  }
  auto profil = profils.ProfilDuCompte(ctx, compteID);
  if (!profil) { return std::unexpected(profil.error()); }
  doc.Poser("profil", *profil ? boost::json::value(VueProfil(*profil)) : boost::json::value(nullptr));
  return {};
}

}  // namespace identite
