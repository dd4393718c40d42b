#include "internal/solo/orphelins.hpp"

#include "internal/socle/journal.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/stockage.hpp"

namespace solo {

std::expected<void, Erreur> ViderDuMagasin(const Contexte& ctx, const std::string& occasion, const video::Video& v,
                                           MagasinObjets* magasin, JournalDesOrphelins& journal) {
  // With a store, every key the lanes may have held: an address signed before a lane moved may
  // have written to a key the records no longer name. Without one, only the keys named can be
  // promised to the journal; the others were left while a store was there, and the purge of the
  // keys a lane left removes them.
  for (const std::string& cle : magasin != nullptr ? ClesPossibles(v) : video::ClesDansLeMagasin(v)) {
    std::string raison;
    if (magasin == nullptr) {
      // Without a store the promise to remove still holds: the journal keeps it for the purge.
      raison = "magasin non configuré au moment de " + occasion;
    } else if (auto ok = magasin->Retirer(ctx, cle); !ok) {
      raison = "le magasin a refusé le retrait : " + ok.error().Message();
    }
    if (raison.empty()) { continue; }
    Journal("⚠ objet {} non retiré ({}) — noté pour purge", cle, raison);
    if (auto note = journal.NoterObjetOrphelin(ctx, cle, raison); !note) { return std::unexpected(note.error()); }
  }
  return {};
}

}  // namespace solo
