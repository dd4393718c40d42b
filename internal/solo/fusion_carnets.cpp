/*
 * Finds the teacher, place or event that a notebook identifier stands for within one account. The
 * three public methods differ only in the store they read and the domain word they pass;
 * resoudreParFusion holds the shared order of lookups.
 */
#include "internal/solo/fusion_carnets.hpp"

#include <utility>

#include "internal/socle/journal.hpp"

namespace solo {

namespace {

template <class E, class Lire>
std::optional<E> resoudreParFusion(DepotFusionCarnets& fusions, const Contexte& ctx, const std::string& compteID,
                                   std::string_view domaine, const std::string& id, Lire lire) {
  // Used for the identifier asked for and again for the survivor, so the account check applies to
  // both. A failed read, a missing entry and another account's entry all come out as none; only
  // the first is logged.
  auto duCompte = [&](const std::string& cle) -> std::optional<E> {
    auto lu = lire(cle);
    if (!lu) {
      Journal("⚠ résolution d'une entrée du carnet ({}) : {}", domaine, lu.error().Message());
      return std::nullopt;
    }
    if (!*lu || (*lu)->CompteID != compteID) { return std::nullopt; }
    return std::move(*lu);
  };
  // If A was merged into B, asking for B ends here without a tombstone lookup; asking for A finds
  // no entry, gets B from the tombstone and reads B.
  if (auto e = duCompte(id)) { return e; }
  auto survivant = fusions.ResoudreFusionCarnet(ctx, compteID, domaine, id);
  if (!survivant || survivant->empty()) { return std::nullopt; }
  return duCompte(*survivant);
}

}  // namespace

std::optional<Prof> CarnetsResolusParFusion::ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                                          const std::string& profID) {
  return resoudreParFusion<Prof>(fusions_, ctx, compteID, kDomaineProf, profID,
                                 [&](const std::string& cle) { return profs_.ProfParID(ctx, cle); });
}

std::optional<LieuPerso> CarnetsResolusParFusion::ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                                    const std::string& id) {
  return resoudreParFusion<LieuPerso>(fusions_, ctx, compteID, kDomaineLieuPerso, id,
                                      [&](const std::string& cle) { return perso_.LieuPersoParID(ctx, cle); });
}

std::optional<Evenement> CarnetsResolusParFusion::ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                                    const std::string& id) {
  return resoudreParFusion<Evenement>(fusions_, ctx, compteID, kDomaineEvenement, id,
                                      [&](const std::string& cle) { return perso_.EvenementParID(ctx, cle); });
}

}  // namespace solo
