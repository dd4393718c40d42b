#include "internal/identite/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/identite/profil_handlers.hpp"

namespace identite {

std::expected<void, Erreur> ExporterIdentites(DepotIdentitesIdP& idp, DepotProfil& profils, const Contexte& ctx,
                                              const std::string& compteID, boost::json::object& doc) {
  auto identites = idp.IdentitesDuCompte(ctx, compteID);
  if (!identites) { return std::unexpected(identites.error()); }
  boost::json::array liste;
  for (const auto& i : *identites) {
    liste.push_back(boost::json::object{{"fournisseur", i.Fournisseur},
                                        {"identifiant_externe", i.IdentifiantExterne},
                                        {"email_transmis", i.EmailTransmis}});
  }
  doc["identites"] = std::move(liste);
  auto profil = profils.ProfilDuCompte(ctx, compteID);
  if (!profil) { return std::unexpected(profil.error()); }
  doc["profil"] = *profil ? boost::json::value(VueProfil(*profil)) : boost::json::value(nullptr);
  return {};
}

}  // namespace identite
