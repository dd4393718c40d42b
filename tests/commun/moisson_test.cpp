// The harvest's rule over given pairs: the threshold of distinct accounts, the known keys left out,
// the spelling chosen, the month of first use and the order of the candidates.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "internal/commun/danses.hpp"
#include "internal/socle/json.hpp"

namespace {

using commun::PaireDanseCompte;

// Feeds hand-written pairs of typed dance, account and instant to moissonnerDanses and compares
// the full ordered list of candidates. T() turns readable dates into instants, and candidates()
// flattens each result into a tuple of key, spelling, account count and first month, so one
// comparison covers them all. No store is involved.
commun::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

using Ligne = std::tuple<std::string, std::string, std::int64_t, std::string>;

// The default vocabulary is empty, so no key counts as already decided.
std::vector<Ligne> candidates(const std::vector<PaireDanseCompte>& paires,
                              const commun::VocabulaireComplet& connu = {}) {
  std::vector<Ligne> lues;
  for (const auto& c : commun::moissonnerDanses(paires, connu)) {
    lues.emplace_back(c.Cle, c.Graphie, c.NbComptes, c.PremierMois);
  }
  return lues;
}

// Half an hour before February in UTC. A month computed in a zone further east would read 2026-02,
// whereas 2026-01 is expected.
const commun::Instant janvier = T("2026-01-31T23:30:00Z");
const commun::Instant mars = T("2026-03-01T00:00:00Z");

TEST(Moisson, TroisComptesDistinctsFontUneCandidateSousLaGraphieLaPlusTapee) {
  struct Cas {
    const char* nom;
    std::vector<PaireDanseCompte> paires;
    std::vector<Ligne> attendu;
  };
  // First row: "lambada" has two accounts against one for "lambadá", so it gives the spelling, yet
  // the month comes from the minority spelling, the earliest use. In the third row, account a
  // typed both spellings and counts once, which leaves two accounts, below the threshold of three.
  // Ties go to the smaller bytes: a second space, 20, precedes x, 78; and the plain o of "zoùk",
  // 6F, precedes the C3 that opens the ó of "zóuk".
  const std::vector<Cas> cas{
      {"deux graphies, trois comptes",
       {{"lambada", "a", mars}, {"lambada", "b", mars}, {"lambadá", "c", janvier}},
       {{"lambada", "lambada", 3, "2026-01"}}},
      {"deux comptes ne suffisent pas", {{"lambada", "a", mars}, {"lambadá", "b", mars}}, {}},
      {"un compte sous deux graphies compte une fois",
       {{"lambada", "a", mars}, {"lambadá", "a", mars}, {"lambada", "b", mars}},
       {}},
      {"égalité : la plus petite en octets",
       {{"lambada x", "a", mars}, {"lambada x", "b", mars}, {"lambada  x", "c", mars}, {"lambada  x", "d", mars}},
       {{"lambada x", "lambada  x", 4, "2026-03"}}},
      {"égalité sur deux graphies accentuées",
       {{"zoùk", "a", mars}, {"zoùk", "b", mars}, {"zóuk", "c", mars}, {"zóuk", "d", mars}},
       {{"zouk", "zoùk", 4, "2026-03"}}},
      {"le plus de comptes d'abord, puis la clé",
       {{"b", "1", mars}, {"b", "2", mars}, {"b", "3", mars}, {"a", "1", mars}, {"a", "2", mars}, {"a", "3", mars},
        {"c", "1", mars}, {"c", "2", mars}, {"c", "3", mars}, {"c", "4", mars}},
       {{"c", "c", 4, "2026-03"}, {"a", "a", 3, "2026-03"}, {"b", "b", 3, "2026-03"}}},
  };
  for (const Cas& c : cas) { EXPECT_EQ(candidates(c.paires), c.attendu) << c.nom; }
}

TEST(Moisson, UneCleDejaDecideeNEstPlusProposee) {
  // Three accounts, enough for a candidate if the key were unknown, so an empty result can come
  // only from the vocabulary.
  const std::vector<PaireDanseCompte> paires{{"lambada", "a", mars}, {"lambada", "b", mars}, {"lambada", "c", mars}};
  for (const std::string statut : {"promue", "alias", "retiree"}) {
    commun::VocabulaireComplet connu{.Danses = {{.Cle = "lambada", .Statut = statut}}};
    EXPECT_TRUE(candidates(paires, connu).empty()) << statut;
  }
  // Keys set aside are kept in a separate list from the dances, and that list must block a
  // proposal too.
  commun::VocabulaireComplet ecartee{.Ecartees = {{.Cle = "lambada", .Motif = "non"}}};
  EXPECT_TRUE(candidates(paires, ecartee).empty());
}

}  // namespace
