#include "racine/cablage/annonces.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<Compte>, Erreur> comptesPourAnnonces::ParID(const Contexte& ctx, const std::string& id) {
  return depot.CompteParID(ctx, id);
}

std::expected<std::map<std::string, Compte>, Erreur> comptesPourAnnonces::EnLot(const Contexte& ctx,
                                                                               const std::vector<std::string>& ids) {
  return depot.ComptesParID(ctx, ids);
}

std::expected<std::optional<coeur::EspaceLu>, Erreur> cerclesAtteignables::EspaceParID(const Contexte& ctx,
                                                                                       const std::string& id) {
  auto e = depot.EspaceParID(ctx, id);
  if (!e) { return std::unexpected(e.error()); }
  if (!*e) { return std::nullopt; }
  return coeur::EspaceLu{.Statut = (*e)->Statut};
}

std::expected<std::optional<coeur::AdhesionLue>, Erreur> cerclesAtteignables::AdhesionDe(
    const Contexte& ctx, const std::string& espaceID, const std::string& compteID) {
  auto a = depot.AdhesionDe(ctx, espaceID, compteID);
  if (!a) { return std::unexpected(a.error()); }
  if (!*a) { return std::nullopt; }
  return coeur::AdhesionLue{.Statut = (*a)->Statut};
}

std::expected<std::optional<std::string>, Erreur> videoDeLAnnonce::ProprietaireDe(const Contexte& ctx,
                                                                                  const std::string& videoID) {
  auto v = depot.VideoParID(ctx, videoID);
  if (!v) { return std::unexpected(v.error()); }
  if (!*v) { return std::nullopt; }
  return (*v)->CompteID;
}

boost::json::value extraitDAnnonce::Extrait(const Contexte& ctx, const std::string& videoID) {
  if (magasin == nullptr) { return nullptr; }
  auto v = depot.VideoParID(ctx, videoID);
  if (!v || !*v) { return nullptr; }
  const std::string cle = "u/" + (*v)->CompteID + "/" + (*v)->ID + "/extrait.mp4";
  auto objet = magasin->Decrire(ctx, cle);
  if (!objet) {
    if (!objet.error().est(solo::ErrObjetAbsent)) {
      Journal("annonce : le magasin ne décrit pas l'extrait (vidéo {}) : {}", videoID, objet.error().Message());
    }
    return nullptr;
  }
  auto url = magasin->URLLecture(ctx, cle, std::chrono::seconds(600));
  if (!url || url->empty()) {
    Journal("annonce : URL de lecture d'extrait non signée (vidéo {}) : {}", videoID,
            url ? std::string("adresse vide") : url.error().Message());
    return nullptr;
  }
  boost::json::object o;
  o["taille_octets"] = objet->TailleOctets;
  o["type_contenu"] = objet->TypeContenu;
  o["url"] = *url;
  return o;
}

void handleAnnoncesEspace(Depot& depot, const coeur::HorlogeAnnonces& horloge, Reponse& w, const Requete& r,
                          const Compte& c) {
  const auto maintenant = coeur::Maintenant(horloge);
  auto g = canal::AdhesionDeLaRoute(r, c, depot);
  if (!g) { return WriteRefus(w, g.error()); }
  auto as = depot.AnnoncesDeLEspace(r.Ctx(), g->E.ID, maintenant);
  if (!as) { return RepondreEchec(w, r, as.error()); }
  boost::json::array vues;
  for (const coeur::Annonce& a : *as) {
    auto cs = depot.CreneauxDeLAnnonce(r.Ctx(), a.ID);
    if (!cs) { return RepondreEchec(w, r, cs.error()); }
    // A failing read of the organiser counts as an absent one.
    auto o = depot.CompteParID(r.Ctx(), a.OrganisateurID);
    const Compte* organisateur = o && *o ? &**o : nullptr;
    vues.push_back(coeur::AnnonceVueLecteur(*cs, organisateur, nullptr, a));
  }
  boost::json::object corps;
  corps["annonces"] = std::move(vues);
  WriteJSON(w, 200, corps);
}

void enregistrerRouteAnnoncesEspace(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge) {
  mux.Handle("GET /v0/espaces/{id}/annonces",
             s.Auth([depot = s.depot, horloge = std::move(horloge)](Reponse& w, const Requete& r, const Compte& c) {
               handleAnnoncesEspace(*depot, horloge, w, r, c);
             }));
}

namespace {

struct groupeAnnonces {
  groupeAnnonces(Serveur& s, coeur::HorlogeAnnonces horloge)
      : comptes(*s.depot),
        cercles(*s.depot),
        videos(*s.depot),
        extrait(*s.depot, s.stockage.get()),
        handlers{*s.depot, *s.depot, comptes, extrait, videos, cercles, std::move(horloge)} {}
  groupeAnnonces(const groupeAnnonces&) = delete;
  groupeAnnonces& operator=(const groupeAnnonces&) = delete;

  comptesPourAnnonces comptes;
  cerclesAtteignables cercles;
  videoDeLAnnonce videos;
  extraitDAnnonce extrait;
  coeur::HandlersAnnonces handlers;
};

}  // namespace

void enregistrerRoutesAnnonces(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge) {
  auto groupe = std::make_shared<groupeAnnonces>(s, std::move(horloge));
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesAnnonces(m, groupe->handlers, s);
}
