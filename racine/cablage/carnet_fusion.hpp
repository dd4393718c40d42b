#pragma once
// Notebook identifiers resolved for an account through merges, as the handlers of the catalogue
// ask for them, and the merge routes over the server.
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/journal.hpp"
#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/fusion_carnets_handlers.hpp"
#include "internal/solo/qualification.hpp"
#include "racine/cablage/carnets_perso.hpp"

class Depot;
struct Serveur;
namespace solo { struct HandlersM16; }

// The entry when it is the account's; else the survivor of the tombstone of that identifier when
// the survivor is the account's; else none. One hop only: each merge re-points the older
// tombstones, so a survivor is never itself absorbed. A store failure at any step is none.
template <class E, class Lire>
std::optional<E> resoudreParFusion(solo::DepotFusionCarnets& fusions, const Contexte& ctx, const std::string& compteID,
                                   std::string_view domaine, const std::string& id, Lire lire) {
  auto duCompte = [&](const std::string& cle) -> std::optional<E> {
    auto lu = lire(cle);
    if (!lu) {
      Journal("⚠ résolution d'une entrée du carnet ({}) : {}", domaine, lu.error().Message());
      return std::nullopt;
    }
    if (!*lu || (*lu)->CompteID != compteID) { return std::nullopt; }
    return std::move(*lu);
  };
  if (auto e = duCompte(id)) { return e; }
  auto survivant = fusions.ResoudreFusionCarnet(ctx, compteID, domaine, id);
  if (!survivant || survivant->empty()) { return std::nullopt; }
  return duCompte(*survivant);
}

class carnetsResolus final : public solo::CarnetsResolus {
 public:
  explicit carnetsResolus(Depot& depot) : depot_(depot), lieuxEtEvenements_(depot) {}
  std::optional<solo::Prof> ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                         const std::string& profID) override;
  std::optional<solo::LieuPerso> ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;
  std::optional<solo::Evenement> ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;

 private:
  Depot& depot_;
  lieuxEtEvenementsDuDepot lieuxEtEvenements_;
};

// The merge routes' view of the notebook: the notebook group's own ownership checks for the path,
// and the same resolution for the body's survivor.
class carnetsDuCompte final : public solo::CarnetsDuCompte {
 public:
  carnetsDuCompte(solo::HandlersM16& carnet, solo::CarnetsResolus& resolus) : carnet_(carnet), resolus_(resolus) {}
  std::expected<std::string, Refus> ProfDeLURL(const Requete& r, const Compte& c) override;
  std::expected<std::string, Refus> LieuPersoDeLURL(const Requete& r, const Compte& c) override;
  std::expected<std::string, Refus> EvenementDeLURL(const Requete& r, const Compte& c) override;
  std::optional<std::string> SurvivantDuProf(const Contexte& ctx, const std::string& compteID, const std::string& id,
                                             boost::json::object& vue) override;
  std::optional<std::string> SurvivantDuLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                  const std::string& id, boost::json::object& vue) override;
  std::optional<std::string> SurvivantDeLEvenement(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id, boost::json::object& vue) override;

 private:
  solo::HandlersM16& carnet_;
  solo::CarnetsResolus& resolus_;
};

// Step 13 of the route table.
void enregistrerRoutesFusionCarnets(Multiplexeur& mux, Serveur& s);
