// The acceptance excerpt: built into the executable, uploaded as the working copy of each persona
// video that has none yet, through the same presigned addresses a browser would use.
#include <fmt/format.h>

#include <thread>

#include "internal/identite/comptes.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/journal.hpp"
#include "internal/solo/stockage.hpp"
#include "plateforme/client/http_client.hpp"
#include "plateforme/embarque.hpp"
#include "racine/depot/composite.hpp"
#include "racine/transverse/recette.hpp"

namespace {

constexpr std::string_view kTypeExtrait = "video/webm";

// The static local is built on the first call and reused by later deposits; C++ makes that
// initialisation thread-safe. The whole exchange is bounded at 30 seconds, connection included.
const plateforme::ClientHttp& clientDepotRecette() {
  static const plateforme::ClientHttp client(
      plateforme::ParametresHttp{.DelaiConnexion = std::chrono::seconds(5), .DelaiTotal = std::chrono::seconds(30)});
  return client;
}

// A context that gives no remaining time counts as unfinished; a remaining time of exactly zero
// already counts as finished.
bool ctxFini(const Contexte& ctx) {
  auto reste = ctx.Reste();
  return reste && *reste <= Contexte::Horloge::duration::zero();
}

}  // namespace

std::string_view extraitRecette() {
  const auto fichiers = ExtraitRecetteEmbarque();
  return fichiers.empty() ? std::string_view() : fichiers.front().contenu;
}

// The steps run in a strict order: presigned address, PUT, description by the store, then the
// record in the depot. The record comes last, so a failure at an earlier step leaves the video
// without a deposit time, and the next pass of reparerOctetsPersonas takes it up again.
std::expected<void, Erreur> deposerOctetsDeRecette(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx,
                                                   const std::string& compteID, const video::Video& v) {
  if (magasin == nullptr) { return std::unexpected(Erreur("stockage dormant : aucun octet à semer")); }
  const std::string cle = solo::CleObjet(compteID, v.ID, kTypeExtrait).value_or("");
  auto url = magasin->URLDepot(ctx, cle, std::string(kTypeExtrait), std::chrono::minutes(15));
  if (!url) { return std::unexpected(url.error().Enveloppee("url de dépôt : ")); }
  const std::string octets(extraitRecette());
  auto envoi = clientDepotRecette().Put(ctx, *url, octets, kTypeExtrait);
  if (!envoi) { return std::unexpected(envoi.error().Enveloppee("dépôt au magasin : ")); }
  // A refusal by the store is still an HTTP answer, so Put can succeed with a 403; only 200 to 299
  // goes on to the record.
  if (envoi->Statut < 200 || envoi->Statut > 299) {
    return std::unexpected(Erreur(fmt::format("dépôt au magasin : statut {}", envoi->Statut)));
  }
  // The recorded size is the one the store reports, not the length sent, and an object the store
  // cannot describe is never recorded as deposited.
  auto decrit = magasin->Decrire(ctx, cle);
  if (!decrit) { return std::unexpected(decrit.error().Enveloppee("objet non décrit après dépôt : ")); }
  video::ObjetVideo objet{.Cle = cle,
                          .TypeContenu = std::string(kTypeExtrait),
                          .TailleOctets = decrit->TailleOctets,
                          .DeposeLe = std::chrono::system_clock::now(),
                          .ReserveLe = std::nullopt};
  if (auto ok = depot.MajObjetVideo(ctx, v.ID, objet); !ok) {
    return std::unexpected(ok.error().Enveloppee("état de dépôt non enregistré : "));
  }
  return {};
}

// Returns how many deposits failed in this pass. It can be run again at will: a video that already
// has a deposit time is skipped.
int reparerOctetsPersonas(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx) {
  // Zero also ends the caller's loop at once, since more passes would not bring a store into
  // being.
  if (magasin == nullptr) {
    Journal("recette: stockage dormant — les personas gardent des fiches sans octets");
    return 0;
  }
  int restantes = 0;
  for (const Persona& p : personasRecette()) {
    std::optional<Compte> c = lireCompteDePersona(depot, ctx, p);
    if (!c) { continue; }
    auto videos = depot.VideosDuCompte(ctx, c->ID);
    if (!videos) {
      Journal("recette: vidéos de {} illisibles: {}", p.Cle, videos.error().Message());
      continue;
    }
    for (const video::Video& v : *videos) {
      // An object that is present but has no deposit time does not stop the deposit: a mere
      // reservation is replaced by real bytes.
      if (!estVideoDeRecette(p.Cle, v) || (v.Objet && v.Objet->DeposeLe)) { continue; }
      if (auto ok = deposerOctetsDeRecette(depot, magasin, ctx, c->ID, v); !ok) {
        Journal("recette: octets de {} ({}) non semés: {}", p.Cle, v.ReferenceExterne, ok.error().Message());
        ++restantes;
      } else {
        Journal("recette: octets semés pour {} ({})", p.Cle, v.ReferenceExterne);
      }
    }
  }
  return restantes;
}

// With essais at 3 there are at most three passes and two pauses; with zero or less, nothing runs.
void semerLesOctetsQuandLeMagasinRepond(Depot& depot, solo::MagasinObjets* magasin, const Contexte& ctx, int essais,
                                        std::chrono::milliseconds pause) {
  for (int essai = 1; essai <= essais; ++essai) {
    const int restantes = reparerOctetsPersonas(depot, magasin, ctx);
    if (restantes == 0) { return; }
    if (essai == essais) {
      Journal("recette: {} vidéo(s) toujours sans octets après {} essais — le parcours de retour restera injouable "
              "sur ces comptes",
              restantes, essais);
      return;
    }
    std::this_thread::sleep_for(pause);
    // The pause itself is not interrupted: a context that ends during it is noticed only here,
    // before another pass starts.
    if (ctxFini(ctx)) { return; }
  }
}
