#pragma once
// The announcement routes: publish from one of one's videos, the public board nearest first, one's
// own list, the detail, correct, cancel; and the helpers the applications and the community
// training sessions reuse.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

namespace coeur {

struct ComptesPourAnnonces {
  virtual ~ComptesPourAnnonces() = default;
  virtual std::expected<std::optional<Compte>, Erreur> ParID(const Contexte& ctx, const std::string& id) = 0;
  // Ids without an account are missing from the map.
  virtual std::expected<std::map<std::string, Compte>, Erreur> EnLot(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids) = 0;
};

struct EspaceLu {
  std::string Statut{};  // actif, archive
};
struct AdhesionLue {
  std::string Statut{};  // actif, parti, exclu
};

struct CerclesAtteignables {
  virtual ~CerclesAtteignables() = default;
  virtual std::expected<std::optional<EspaceLu>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) = 0;
  virtual std::expected<std::optional<AdhesionLue>, Erreur> AdhesionDe(const Contexte& ctx,
                                                                       const std::string& espaceID,
                                                                       const std::string& compteID) = 0;
};

struct ExtraitDeLAnnonce {
  virtual ~ExtraitDeLAnnonce() = default;
  // The excerpt object {taille_octets, type_contenu, url}, or null; never fails.
  virtual boost::json::value Extrait(const Contexte& ctx, const std::string& videoID) = 0;
};

struct VideoDeLAnnonce {
  virtual ~VideoDeLAnnonce() = default;
  // The owner's account of the video, or absent.
  virtual std::expected<std::optional<std::string>, Erreur> ProprietaireDe(const Contexte& ctx,
                                                                           const std::string& videoID) = 0;
};

using HorlogeAnnonces = std::function<std::chrono::system_clock::time_point()>;  // empty: the system's

// The clock of a request, in UTC, read once.
std::chrono::system_clock::time_point Maintenant(const HorlogeAnnonces& h);

struct HandlersAnnonces {
  DepotAnnoncesComplet& Depot;
  DepotZones& Zones;
  ComptesPourAnnonces& Comptes;
  ExtraitDeLAnnonce& Extrait;
  VideoDeLAnnonce& Videos;
  CerclesAtteignables& Cercles;
  HorlogeAnnonces Horloge{};

  void PublierAnnonce(Reponse& w, const Requete& r, const Compte& c);
  void TableauAnnonces(Reponse& w, const Requete& r, const Compte& c);
  void MesAnnonces(Reponse& w, const Requete& r, const Compte& c);
  void AnnonceDetail(Reponse& w, const Requete& r, const Compte& c);
  void CorrigerUneAnnonce(Reponse& w, const Requete& r, const Compte& c);
  void AnnulerUneAnnonce(Reponse& w, const Requete& r, const Compte& c);
};

// An announcement with its slots, as a list of announcements shows it.
struct AnnonceEtCreneaux : Annonce {
  std::vector<CreneauAnnonce> Creneaux{};
};
// `liste` with the slots of each page's announcements, read for the page at once.
ListeEnPages<AnnonceEtCreneaux> AvecCreneaux(DepotAnnoncesComplet& depot, ListeEnPages<Annonce> liste);

// The announcement of the path's {id}: 404 "annonce introuvable" or 500 "erreur interne" otherwise.
std::expected<Annonce, Refus> AnnonceDeLaRoute(const Requete& r, DepotAnnonces& depot);
// The same when the caller organises it: another organiser's answers that same 404.
std::expected<Annonce, Refus> AnnonceOrganisee(const Requete& r, DepotAnnonces& depot, const Compte& c);
// No circle, or an active membership of the caller in it; a failing read is false.
bool CercleAtteignable(const Requete& r, const Annonce& a, const Compte& c, CerclesAtteignables& cercles);

void EnregistrerRoutesAnnonces(Multiplexeur& mux, HandlersAnnonces& h, Gardes& g);

}  // namespace coeur
