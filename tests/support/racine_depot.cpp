/*
 * Builds the store a test runs on, in memory or over a newly created database, then fills it with
 * accounts at a chosen distance from the text limit. SetUp has to succeed first, since the helpers
 * go through `depot`, which it sets last. They report failures with EXPECT, as gtest's ASSERT
 * macros need a void function, and a failed account creation gives an empty identifier.
 */
#include "tests/support/racine_depot.hpp"

#include <algorithm>

#include "internal/socle/compte.hpp"
#include "internal/socle/texte_du_compte.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"

namespace soutien {

std::string NomDeSorte(const ::testing::TestParamInfo<Sorte>& info) {
  return info.param == Sorte::Pg ? "Pg" : "Memoire";
}

void PrintTo(Sorte s, std::ostream* os) { *os << (s == Sorte::Pg ? "Pg" : "Memoire"); }

void RacineDepot::SetUp() {
  if (!SurPg()) {
    // The clock reads `instantDuMagasin` at each call, so a test can set or clear it after SetUp.
    possede_ = std::make_unique<DepotMemoire>(
        [this] { return instantDuMagasin.value_or(std::chrono::system_clock::now()); }, plafonds);
  } else {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
    possede_ = std::make_unique<DepotPg>(base_->Pool(), nullptr, plafonds);
  }
  depot = possede_.get();
}

std::string RacineDepot::NouveauCompte(std::string email, std::string prenom) {
  Compte c;
  c.Prenom = c.InitialePublique = std::move(prenom);
  c.EmailPrincipal = std::move(email);
  c.Statut = "cree";
  auto cree = depot->CreerCompte(ctx, c);
  EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
  return cree ? cree->ID : std::string();
}

std::pair<std::string, std::string> RacineDepot::CompteAuTextePresquePlein(std::string email, std::int64_t place) {
  // Counted before `email` is moved away on the next line.
  const std::int64_t deja = OctetsDeTexte({"Ana", email});
  const std::string compte = NouveauCompte(std::move(email), "Ana");
  if (SurPg()) {
    Sql("UPDATE texte_compte SET octets = $2::bigint WHERE compte_id = $1::uuid", compte,
        std::to_string(TexteMaxParCompte - place));
    return {compte, ""};
  }
  auto seance = depot->CreerSeanceComposee(ctx, {.CompteID = compte, .Nom = "r"});
  EXPECT_TRUE(seance) << (seance ? "" : seance.error().Message());
  if (!seance) { return {compte, ""}; }
  // In pieces under the allocator's mapping threshold, so that a table of cases reuses its pages
  // instead of mapping 32 MiB anew each time.
  constexpr int kMorceaux = 32;
  std::vector<solo::PassageCompose> passages(kMorceaux, {.VideoRef = "r"});
  // The session's one-byte name and the 32 one-byte references are taken off too. With 20 bytes in
  // `deja` and a `place` of 10, that makes 20 + 1 + 32 + 10 = 63: the first 31 pieces are full and
  // the last is 63 bytes shorter.
  std::int64_t reste = TexteMaxParCompte - deja - 1 - kMorceaux - place;
  for (solo::PassageCompose& p : passages) {
    p.Intention.assign(static_cast<std::size_t>(std::min(reste, TexteMaxParCompte / kMorceaux)), 'r');
    reste -= std::ssize(p.Intention);
  }
  auto remplie = depot->RemplacerPassagesComposes(ctx, seance->ID, passages);
  EXPECT_TRUE(remplie) << (remplie ? "" : remplie.error().Message());
  return {compte, seance->ID};
}

}  // namespace soutien
