#pragma once
// The announcement routes over the server (step 22) and the circle feed of the space routes
// (step 20), with the adapters that meet the group's ports.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/coeur/annonces_handlers.hpp"
#include "internal/socle/http_fwd.hpp"

class Depot;
struct Serveur;
namespace solo { struct MagasinObjets; }

struct comptesPourAnnonces final : coeur::ComptesPourAnnonces {
  explicit comptesPourAnnonces(Depot& d) : depot(d) {}
  std::expected<std::optional<Compte>, Erreur> ParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::map<std::string, Compte>, Erreur> EnLot(const Contexte& ctx,
                                                             const std::vector<std::string>& ids) override;
  Depot& depot;
};

struct cerclesAtteignables final : coeur::CerclesAtteignables {
  explicit cerclesAtteignables(Depot& d) : depot(d) {}
  std::expected<std::optional<coeur::EspaceLu>, Erreur> EspaceParID(const Contexte& ctx,
                                                                    const std::string& id) override;
  std::expected<std::optional<coeur::AdhesionLue>, Erreur> AdhesionDe(const Contexte& ctx,
                                                                      const std::string& espaceID,
                                                                      const std::string& compteID) override;
  Depot& depot;
};

struct videoDeLAnnonce final : coeur::VideoDeLAnnonce {
  explicit videoDeLAnnonce(Depot& d) : depot(d) {}
  std::expected<std::optional<std::string>, Erreur> ProprietaireDe(const Contexte& ctx,
                                                                   const std::string& videoID) override;
  Depot& depot;
};

// The excerpt's signed read address, only when an object store is armed and holds the object.
struct extraitDAnnonce final : coeur::ExtraitDeLAnnonce {
  extraitDAnnonce(Depot& d, solo::MagasinObjets* m) : depot(d), magasin(m) {}
  boost::json::value Extrait(const Contexte& ctx, const std::string& videoID) override;
  Depot& depot;
  solo::MagasinObjets* magasin;
};

// GET /v0/espaces/{id}/annonces, for the space's active members.
void handleAnnoncesEspace(Depot& depot, const coeur::HorlogeAnnonces& horloge, Reponse& w, const Requete& r,
                          const Compte& c);
void enregistrerRouteAnnoncesEspace(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge = {});
void enregistrerRoutesAnnonces(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge = {});
