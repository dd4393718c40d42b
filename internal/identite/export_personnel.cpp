/*
 * Supplies two entries of the personal-data export, each a JSON key with a callback that reads its
 * store when called and writes the value into the document. The callbacks capture the stores by
 * reference, so both stores must outlive the returned vector.
 */
#include "internal/identite/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/identite/profil_handlers.hpp"

namespace identite {

boost::json::object VueIdentite(const IdentiteIdP& i) {
  return boost::json::object{{"fournisseur", i.Fournisseur},
                             {"identifiant_externe", i.IdentifiantExterne},
                             {"email_transmis", i.EmailTransmis}};
}

std::vector<CleDocument> ClesExport(DepotIdentitesIdP& idp, DepotProfil& profils) {
  return {
      {"identites",
       [&idp](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         return EcrireListe(doc, idp.IdentitesDuCompte(ctx, compteID), VueIdentite);
       }},
      {"profil",
       [&profils](const Contexte& ctx, const std::string& compteID,
                  DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         auto profil = profils.ProfilDuCompte(ctx, compteID);
         if (!profil) { return std::unexpected(profil.error()); }
         // An account without a profile exports null; only a failed read is an error.
         doc.Valeur(*profil ? boost::json::value(VueProfil(*profil)) : boost::json::value(nullptr));
         return {};
       }},
  };
}

}  // namespace identite
