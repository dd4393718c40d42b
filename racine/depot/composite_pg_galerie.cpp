// The gallery's page and the session that asks for it, in one batch: one round trip and one
// implicit transaction, in which the page names its account by the session's token as the session
// read does, both under one now().
#include <vector>

#include "plateforme/pg/lignes.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite_pg.hpp"

std::expected<PageEnSession, EchecPageEnSession> DepotPg::PageDeSession(const Contexte& ctx,
                                                                       const std::string& hashJeton,
                                                                       const solo::FiltreGalerie& f) {
  auto e = etat_.Pool.Emprunter(ctx);
  if (!e) { return std::unexpected(EchecPageEnSession{.E = e.error()}); }
  const identite::InstructionSession session = identite::InstructionCompteDeSession(hashJeton);
  // The page failed before the session was read: the session alone, on the connection already
  // borrowed (a second borrow could wait on this one), so that without a live session the page's
  // failure never shows.
  auto sessionSeule = [&](Erreur echecPage) -> std::expected<PageEnSession, EchecPageEnSession> {
    auto lu = (*e)->Envoyer(session.Sql, session.Args);
    if (!lu) { return std::unexpected(EchecPageEnSession{.E = lu.error()}); }
    if (lu->empty()) { return PageEnSession{}; }
    return std::unexpected(
        EchecPageEnSession{.Session = identite::CompteEnSessionDepuisLigne((*lu)[0]), .E = std::move(echecPage)});
  };
  auto page = solo::InstructionPageGalerie(f, identite::CompteDuJeton(hashJeton));
  if (!page) { return sessionSeule(page.error()); }
  // Both in binary format: the session's instants and identifiers, like the page's, cost the server
  // no text to write.
  std::vector<pg::Instruction> lot{{session.Sql, session.Args, true}};
  if (!page->Rien) { lot.push_back({page->Sql, page->Args, solo::InstructionPage::Binaire}); }
  pg::EchecDuLot echec;
  auto lu = (*e)->EnvoyerEnLot(lot, pg::Isolation::ParDefaut, echec);
  if (!lu) {
    if (echec.Place != 1) { return std::unexpected(EchecPageEnSession{.E = lu.error()}); }
    if (echec.Avant.empty()) { return sessionSeule(lu.error()); }  // refused at its preparation
    // The session was read before the page failed: without a live one the page was never owed.
    if (echec.Avant[0].empty()) { return PageEnSession{}; }
    return std::unexpected(EchecPageEnSession{.Session = identite::CompteEnSessionDepuisLigne(echec.Avant[0][0]),
                                              .E = lu.error()});
  }
  if ((*lu)[0].empty()) { return PageEnSession{}; }
  return PageEnSession{.Session = identite::CompteEnSessionDepuisLigne((*lu)[0][0]),
                       .Page = solo::PageGalerieDesLignes(f, page->Rien ? pg::Lignes() : (*lu)[1])};
}
