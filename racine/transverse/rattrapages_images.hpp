#pragma once
// The catch-ups that fill what older videos lack: the administrators' reading of pixel sizes from
// the thumbnails, and the outside worker's thumbnail queue with its deposit, confirmation and
// renunciation.
#include <expected>
#include <functional>
#include <string_view>
#include <utility>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/rattrapage_vignettes.hpp"
#include "internal/solo/stockage.hpp"

struct Serveur;

// The width and height a thumbnail's header gives (JPEG or PNG), within the sizes a video may
// have (1 to 32768): a header that claims more is as unreadable as a broken one.
std::expected<std::pair<int, int>, Erreur> formeDepuisVignette(std::string_view octets);

struct HandlersRattrapageVignettes {
  solo::DepotLecteur& Lecteur;
  solo::DepotVideos& Videos;
  solo::DepotStockage& Stockage;
  solo::DepotRattrapageVignettes& File;
  // Read at each call; null when no object store is configured.
  std::function<solo::MagasinObjets*()> Magasin{};

  // POST /v0/admin/videos/dimensions/rattraper, behind Admin (registered with the administration).
  void RattraperLesDimensions(Reponse& w, const Requete& r, const Compte& admin) const;
  // The worker's four routes; `c` is null when the service token proved the request, and none of
  // them uses an account: keys are built from the video's recorded owner.
  void VignettesAFaire(Reponse& w, const Requete& r, const Compte* c) const;
  void DeposerUneVignette(Reponse& w, const Requete& r, const Compte* c) const;
  void ConfirmerUneVignette(Reponse& w, const Requete& r, const Compte* c) const;
  void RenoncerAUneVignette(Reponse& w, const Requete& r, const Compte* c) const;
};

// The group over the server's store and object store.
HandlersRattrapageVignettes handlersRattrapageVignettes(const Serveur& s);

// Step 29 of the route table, behind the service token or an administrator's session.
void enregistrerRoutesRattrapageVignettes(Multiplexeur& mux, Serveur& s);
