/*
 * Narrows the server's store to the few reads the announcement handlers ask for, and serves the
 * paged announcements of one space. The account, space, membership and video adapters pass a store
 * error on; the excerpt adapter instead turns a failure into a JSON null, so an announcement can
 * be shown without its excerpt. The space feed checks membership first, then completes each page
 * with slots and organisers before rendering it. groupeAnnonces holds adapters and handlers
 * together, and the routes keep that group alive.
 */
#include "racine/cablage/annonces.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/liste_tiree.hpp"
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

// Keeps three outcomes apart: a store error, an unknown space (empty value) and a space found, of
// which only the status is passed on.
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

// Gives the owner's account ID alone; an unknown video is an empty value, not an error.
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
  // Built from the record just read, so the path names the video's owner and not the reader:
  // account a1 and video v7 give "u/a1/v7/extrait.mp4". The key has to match the one the excerpt
  // was stored under.
  const std::string cle = "u/" + (*v)->CompteID + "/" + (*v)->ID + "/extrait.mp4";
  auto objet = magasin->Decrire(ctx, cle);
  if (!objet) {
    // A missing object is an ordinary case and stays silent; other errors are logged, since the
    // null answer does not tell them apart.
    if (!objet.error().est(solo::ErrObjetAbsent)) {
      Journal("annonce : le magasin ne décrit pas l'extrait (vidéo {}) : {}", videoID, objet.error().Message());
    }
    return nullptr;
  }
  // Asked for only once the object is known to exist, because signing an address does not prove
  // there is something behind it. It is requested for 600 seconds, ten minutes.
  auto url = magasin->URLLecture(ctx, cle, std::chrono::seconds(600));
  // An empty address counts as a failure too. The log line must then avoid url.error(), which may
  // be called only when url holds no value.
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

namespace {

struct annonceDeLEspace : coeur::AnnonceEtCreneaux {
  std::optional<Compte> Organisateur{};
};

// The organisers of a page, read for the page at once; a failing read counts as absent ones.
std::vector<annonceDeLEspace> avecOrganisateurs(Depot& depot, const Contexte& ctx,
                                                std::vector<coeur::AnnonceEtCreneaux> page) {
  std::vector<std::string> ids;
  for (const coeur::Annonce& a : page) { ids.push_back(a.OrganisateurID); }
  auto comptes = depot.ComptesParID(ctx, ids);
  std::vector<annonceDeLEspace> lues;
  lues.reserve(page.size());
  for (coeur::AnnonceEtCreneaux& a : page) {
    std::optional<Compte> o;
    if (comptes) {
      // Copied, not moved out of the map: several announcements of a page may share one organiser.
      if (auto it = comptes->find(a.OrganisateurID); it != comptes->end()) { o = it->second; }
    }
    lues.push_back({std::move(a), std::move(o)});
  }
  return lues;
}

}  // namespace

void handleAnnoncesEspace(Depot& depot, const coeur::HorlogeAnnonces& horloge, Reponse& w, const Requete& r,
                          const Compte& c) {
  // Read once, so that every page bound built for this request uses the same instant.
  const auto maintenant = coeur::Maintenant(horloge);
  auto g = canal::AdhesionDeLaRoute(r, c, depot);
  if (!g) { return WriteRefus(w, g.error()); }
  // Fits the store's read, which also needs the instant, to the four arguments ListeDuDepot
  // passes; the instant is captured by value.
  auto debut = [maintenant](coeur::DepotAnnoncesEspace& d, const Contexte& ctx, const std::string& espace,
                            const BornePage& b) { return d.DebutAnnoncesDeLEspace(ctx, espace, maintenant, b); };
  auto annonces = coeur::AvecCreneaux(
      depot, ListeDuDepot(depot, g->E.ID, debut, &coeur::DepotAnnonces::AnnoncesParIDs, &coeur::Annonce::ID));
  // Organisers are added a page at a time, with one account read per page. This step never returns
  // an error: when that read fails, the announcements are still listed and the view receives a
  // null organiser.
  RepondreListeEnPages(
      w, r,
      std::move(annonces).Completee<annonceDeLEspace>(
          [&depot](const Contexte& ctx,
                   std::vector<coeur::AnnonceEtCreneaux> page) -> std::expected<std::vector<annonceDeLEspace>, Erreur> {
            return avecOrganisateurs(depot, ctx, std::move(page));
          }),
      "annonces", [](const annonceDeLEspace& a) {
        return coeur::AnnonceVueLecteur(a.Creneaux, a.Organisateur ? &*a.Organisateur : nullptr, nullptr, a);
      });
}

void enregistrerRouteAnnoncesEspace(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge) {
  mux.Handle("GET /v0/espaces/{id}/annonces",
             s.Auth([depot = s.depot, horloge = std::move(horloge)](Reponse& w, const Requete& r, const Compte& c) {
               handleAnnoncesEspace(*depot, horloge, w, r, c);
             }));
}

namespace {

struct groupeAnnonces {
  // The adapters must stay declared before handlers, which is built from them: members are
  // initialised in declaration order. The stockage pointer may be null, which extrait accepts, and
  // it is not owned here.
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
  // Hands the routes a share of the group, which would otherwise be destroyed when this function
  // returns.
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesAnnonces(m, groupe->handlers, s);
}
