#include "lecteur.hpp"

#include <memory>
#include <utility>

#include "depot.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/video/video.hpp"
#include "retenue.hpp"
#include "serveur.hpp"

std::expected<void, Erreur> magasinDuServeur::ViderPourVideo(const Contexte& ctx, const solo::Video& v,
                                                             const std::string& occasion) {
  // Every key the record may own, whatever its state: a reserved key may hold bytes that arrived
  // unconfirmed. A key that stays is only logged for now: the orphan journal, where each one is
  // noted for a later purge (and whose failure alone fails this step), joins with its feature.
  for (const std::string& cle : video::ClesDansLeMagasin(v)) {
    std::string raison;
    if (!s_.stockage) {
      raison = "magasin non configuré au moment de " + occasion;
    } else if (auto ok = s_.stockage->Retirer(ctx, cle); !ok) {
      raison = "le magasin a refusé le retrait : " + ok.error().Message();
    }
    if (!raison.empty()) { Journal("⚠ objet {} non retiré ({})", cle, raison); }
  }
  return {};
}

std::expected<solo::EmportSuppression, Erreur> partagesDuDepot::CeQueLaSuppressionEmporte(const Contexte& ctx,
                                                                                        const std::string& videoID) {
  auto partages = depot_.PartagesDeVideo(ctx, videoID);
  if (!partages) { return std::unexpected(partages.error()); }
  solo::EmportSuppression e;
  for (const social::Partage& p : *partages) {
    ++e.Partages;
    if (social::ContientAction(p.Actions, "copier")) { ++e.Copies; }
  }
  return e;
}

groupeLecteur::groupeLecteur(Serveur& s) : magasin(s), partages(*s.depot), handlers{*s.depot, magasin, partages} {}

void enregistrerRoutesLecteur(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeLecteur>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesLecteur(m, groupe->handlers, s);
}
