#include "tests/support/racine_depot.hpp"

#include "internal/socle/compte.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"

namespace soutien {

std::string NomDeSorte(const ::testing::TestParamInfo<Sorte>& info) {
  return info.param == Sorte::Pg ? "Pg" : "Memoire";
}

void PrintTo(Sorte s, std::ostream* os) { *os << (s == Sorte::Pg ? "Pg" : "Memoire"); }

void RacineDepot::SetUp() {
  if (!SurPg()) {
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

}  // namespace soutien
