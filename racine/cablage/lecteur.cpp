/*
 * Wires the video player routes and supplies the two things a deletion asks of the server:
 * emptying the video's stored objects, and counting the shares that go with it. Both start from a
 * read of the store and pass its error on.
 */
#include "racine/cablage/lecteur.hpp"

#include <memory>
#include <utility>

#include "internal/socle/http.hpp"
#include "internal/solo/vidage.hpp"
#include "internal/video/video.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<void, Erreur> viderDuMagasin(const Serveur& s, const Contexte& ctx, const std::string& occasion,
                                           const solo::Video& v) {
  // Read before anything is emptied: if the signed keys cannot be listed, the call stops with no
  // object touched.
  auto signees = s.depot->ClesSigneesDe(ctx, v.ID);
  if (!signees) { return std::unexpected(signees.error()); }
  // The pointer is lent for this call and is null when no object store is configured; ownership
  // stays with the server.
  return solo::ViderDuMagasin(ctx, occasion, v, *signees, s.stockage.get(), *s.depot);
}

std::expected<void, Erreur> magasinDuServeur::ViderPourVideo(const Contexte& ctx, const solo::Video& v,
                                                             const std::string& occasion) {
  return viderDuMagasin(s_, ctx, occasion, v);
}

std::expected<solo::EmportSuppression, Erreur> partagesDuDepot::CeQueLaSuppressionEmporte(const Contexte& ctx,
                                                                                        const std::string& videoID) {
  auto partages = depot_.PartagesDeVideo(ctx, videoID);
  if (!partages) { return std::unexpected(partages.error()); }
  solo::EmportSuppression e;
  for (const social::Partage& p : *partages) {
    // Copies is a subset of Partages, not a separate total: three shares of which one allows
    // "copier" give 3 and 1, and a video with no share gives 0 and 0.
    ++e.Partages;
    if (social::ContientAction(p.Actions, "copier")) { ++e.Copies; }
  }
  return e;
}

groupeLecteur::groupeLecteur(Serveur& s) : magasin(s), partages(*s.depot), handlers{*s.depot, magasin, partages} {}

std::shared_ptr<groupeLecteur> enregistrerRoutesLecteur(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeLecteur>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesLecteur(m, groupe->handlers, s);
  return groupe;
}
