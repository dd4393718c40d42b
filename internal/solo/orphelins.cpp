#include "internal/solo/orphelins.hpp"

#include "internal/socle/journal.hpp"
#include "internal/solo/magasin_objets.hpp"

namespace solo {

std::expected<void, Erreur> ViderDuMagasin(const Contexte& ctx, const std::string& occasion, const video::Video& v,
                                           MagasinObjets* magasin, JournalDesOrphelins& journal) {
  for (const std::string& cle : video::ClesDansLeMagasin(v)) {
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
