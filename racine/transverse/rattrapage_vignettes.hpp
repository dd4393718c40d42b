#pragma once
// The catch-ups that fill what older videos lack: the administrators' reading of pixel sizes from
// the thumbnails, and the outside worker's thumbnail queue with its deposit, confirmation and
// renunciation.
#include <expected>
#include <string_view>
#include <utility>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// The width and height a thumbnail's header gives (JPEG or PNG), within the sizes a video may
// have (1 to 32768): a header that claims more is as unreadable as a broken one.
std::expected<std::pair<int, int>, Erreur> formeDepuisVignette(std::string_view octets);

// POST /v0/admin/videos/dimensions/rattraper, behind Admin (registered with the administration).
void handleAdminRattraperDimensions(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);

// The worker's four routes; `c` is null when the service token proved the request, and none of
// them uses an account: keys are built from the video's recorded owner.
void handleAdminVignettesAFaire(const Serveur& s, Reponse& w, const Requete& r, const Compte* c);
void handleAdminDeposerVignette(const Serveur& s, Reponse& w, const Requete& r, const Compte* c);
void handleAdminConfirmerVignette(const Serveur& s, Reponse& w, const Requete& r, const Compte* c);
void handleAdminRenoncerVignette(const Serveur& s, Reponse& w, const Requete& r, const Compte* c);

// Step 29 of the route table, behind the service token or an administrator's session.
void enregistrerRoutesRattrapageVignettes(Multiplexeur& mux, Serveur& s);
