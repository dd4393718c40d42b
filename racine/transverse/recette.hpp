#pragma once
// The acceptance mode: eight fictional dancers that testers sign in as without a password, their
// synthetic videos with a real excerpt as working copy, and four routes under /v0/recette/.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "internal/coeur/zones.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/video/video.hpp"
#include "racine/transverse/personas.hpp"

class Depot;
struct Serveur;

// The persona's account, only when the acceptance run created it; a read error gives none.
std::optional<Compte> lireCompteDePersona(identite::DepotComptes& comptes, const Contexte& ctx, const Persona& p);

// The persona with its JSON keys in declared order.
boost::json::object vuePersona(const Persona& p);

// "vid-<ms>-<4 hex>": the same on every start for a key and a rank.
std::string refExterneRecette(std::string_view cle, int rang);
// One of the persona's synthetic videos (its current or older reference form).
bool estVideoDeRecette(std::string_view cle, const video::Video& v);
video::Video videoDeRecette(const std::string& compteID, int rang, const Persona& p);

// Creates the persona's account, profile and videos when no account holds its address; an existing
// persona is left as it is. An account at its address that the run did not create is an error: it
// is never adopted.
std::expected<void, Erreur> synthetiserPersona(Depot& depot, const Contexte& ctx, const Persona& p);
// Every persona in table order, then the first circle; failures are logged and skipped. Reads then
// writes: processes over one database run it under the advisory lock of this key ("recette").
void synthetiserPersonas(Depot& depot, const Contexte& ctx);
inline constexpr std::int64_t kCleVerrouRecette = 0x72656365747465;
// Marco's space with Léa and Karim as members, Karim's waiting announcement and two personal
// invitations: only what is missing is added, so every start may run it.
void semerLePremierCercle(Depot& depot, const Contexte& ctx);
// The circle announcement's zone, found by its name's recall key or created.
std::optional<coeur::Zone> zoneDeRecette(coeur::DepotZones& zones, const Contexte& ctx);

// recette_octets.cpp: the embedded excerpt and its upload as working copies, into `magasin`, null
// when no object store is configured.
std::string_view extraitRecette();
std::expected<void, Erreur> deposerOctetsDeRecette(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx,
                                                   const std::string& compteID, const video::Video& v);
// Uploads the excerpt for each persona video without an arrived working copy; the number left.
int reparerOctetsPersonas(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx);
// Up to `essais` repairs, `pause` apart, until none is left or the context ends. Runs in the
// caller's thread: start-up gives it one of its own.
void semerLesOctetsQuandLeMagasinRepond(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx,
                                        int essais = 12,
                                        std::chrono::milliseconds pause = std::chrono::milliseconds(300));

// The four acceptance routes.
struct HandlersRecette {
  Depot& Composite;  // the personas span every area's records
  solo::MagasinDuLecteur& Vidage;  // empties a video's objects before its record goes
  identite::Sessions Sessions;
  // Read at each call; null when no object store is configured.
  std::function<solo::MagasinObjets*()> Magasin{};

  void ListerLesPersonas(Reponse& w, const Requete& r) const;
  void OuvrirUneSession(Reponse& w, const Requete& r) const;
  // recette_etat.cpp: the signed-in account's state.
  void LireLEtat(Reponse& w, const Requete& r, const Compte& c) const;
  void Reinitialiser(Reponse& w, const Requete& r) const;
};

// Registered only when the mode is on; `vidage` is the video routes' own emptying, shared with them.
void enregistrerRoutesRecette(Multiplexeur& mux, Serveur& s, std::shared_ptr<solo::MagasinDuLecteur> vidage);
