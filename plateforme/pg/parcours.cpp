#include "plateforme/pg/parcours.hpp"

#include <fmt/format.h>

#include <string>

namespace pg {

std::expected<void, Erreur> ParcourirLignes(Pool& pool, const Contexte& ctx, std::string_view sql,
                                            const std::vector<Parametre>& params,
                                            const std::function<std::expected<void, Erreur>(const Ligne&)>& chaque) {
  auto tx = pool.Commencer(ctx, Isolation::InstantaneEnLecture);
  if (!tx) { return std::unexpected(tx.error()); }
  // Two cursors open on one connection at once are two traversals nested on one thread's stack:
  // the address of each one's own transaction tells them apart.
  const std::string nom = fmt::format("parcours_{}", static_cast<const void*>(&*tx));
  if (auto ok = tx->Envoyer(fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", nom, sql), params); !ok) {
    return std::unexpected(ok.error());
  }
  const std::string suivantes = fmt::format("FETCH {} FROM {}", kLignesParPage, nom);
  while (true) {
    auto page = tx->Envoyer(suivantes, {});
    if (!page) { return std::unexpected(page.error()); }
    for (const Ligne& l : *page) {
      if (auto ok = chaque(l); !ok) { return ok; }
    }
    if (page->size() < static_cast<std::size_t>(kLignesParPage)) { break; }
  }
  if (auto ok = tx->Envoyer(fmt::format("CLOSE {}", nom), {}); !ok) { return std::unexpected(ok.error()); }
  return tx->Valider();
}

}  // namespace pg
