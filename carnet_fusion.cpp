/*
 * Turns a notebook identifier into its entry, only for the account that owns it. Teachers are read
 * from the store and checked here, while places and events are delegated to lieuxEtEvenements_. A
 * missing entry, another account's entry and a failed read all give nullopt, so callers cannot
 * tell them apart.
 */
#include "carnet_fusion.hpp"

#include "depot.hpp"
#include "internal/socle/journal.hpp"

std::optional<solo::Prof> carnetsResolus::ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& profID) {
  auto p = depot_.ProfParID(ctx, profID);
  // A storage error counts as no entry: the handler answers its 404.
  if (!p) {
    Journal("résolution du prof {} : {}", profID, p.error().Message());
    return std::nullopt;
  }
  // The optional must be tested first, since the account comparison dereferences it.
  if (!*p || (*p)->CompteID != compteID) { return std::nullopt; }
  return std::move(**p);
}

std::optional<solo::LieuPerso> carnetsResolus::ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                                 const std::string& id) {
  return lieuxEtEvenements_.ResoudreLieuPerso(ctx, compteID, id);
}

std::optional<solo::Evenement> carnetsResolus::ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                                 const std::string& id) {
  return lieuxEtEvenements_.ResoudreEvenement(ctx, compteID, id);
}
