// The bounds of the owners' lists on both stores, lowered to a few records: a write that would pass
// one fails with the bound's named error and stores nothing; another account (or parent record)
// keeps its own count; the write's own refusal answers before the bound; writes sent together never
// pass it; an import that would pass it is refused whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "internal/solo/nom_pris.hpp"
#include "internal/socle/plafonds.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::RacineDepot;
using Ecrit = std::expected<void, Erreur>;

// Checks the list bounds by lowering them to this one value, filling a list to it and trying to go
// past. The fixture sets the bounds and opens two accounts; tables of cases then give each kind of
// list its own way to write and to count, and shared loops run the same steps on them. A refusal
// is checked twice, by the error returned and by reading the list back. The expected messages
// spell out the number 3, so changing this constant means changing them too.
constexpr int kBorne = 3;

// Drops the created record and keeps the error, so that creations returning different types fit
// the single Ecrit signature the tables of cases use.
template <class T>
Ecrit sansValeur(const std::expected<T, Erreur>& r) {
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// A failed read is recorded as a test failure and counted as 0, so the caller can go on comparing
// without touching a value that is not there.
template <class T>
std::size_t taille(const std::expected<std::vector<T>, Erreur>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  return r ? r->size() : 0;
}

// The first check has to be fatal, because reading the error of a successful result is undefined.
// It leaves only this helper, not the calling test, which goes on to its next step. The message is
// compared as well as the error's kind, since ErrPlafondAtteint is shared by the different lists
// and only the text tells which bound answered.
void refusee(const Ecrit& r, std::string_view message, const std::string& cas) {
  ASSERT_FALSE(r) << cas;
  EXPECT_TRUE(r.error().est(ErrPlafondAtteint)) << cas << " : " << r.error().Message();
  EXPECT_EQ(r.error().Message(), message) << cas;
}

// Gives a test two accounts, so that one can be filled while the other shows that counts are kept
// apart.
class PlafondsDesListes_ : public RacineDepot {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the bounds are already lowered
  // when RacineDepot::SetUp runs.
  PlafondsDesListes_() {
    for (Plafond* p : {&plafonds.Videos, &plafonds.MarqueursParVideo, &plafonds.Cartes, &plafonds.Entrainements,
                       &plafonds.Playlists, &plafonds.PistesParPlaylist, &plafonds.SeancesComposees,
                       &plafonds.PassagesParSeance, &plafonds.Profs, &plafonds.LieuxPerso, &plafonds.Evenements,
                       &plafonds.InvitationsParEspace}) {
      p->Limite = kBorne;
    }
  }
  void SetUp() override {
    RacineDepot::SetUp();
    // A fatal failure in the base SetUp returns from that function only; without this test the
    // accounts would be created on a store that may not be ready.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // value() throws when the creation is refused, which GoogleTest reports as a failure of the
  // test.
  std::string video(const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
  }
  // The index becomes the card's position T. An import matches cards on their video reference and
  // position, so carte(ana, 0) is the card that an imported entry with "r" and T = 0 meets.
  Ecrit carte(const std::string& compte, int i) {
    return sansValeur(depot->CreerCarte(ctx, {.CompteID = compte, .VideoRef = "r", .T = double(i), .Difficulte = 2}));
  }

  std::string ana{}, bea{};
};

// Each list the account adds to one record at a time.
TEST_P(PlafondsDesListes_, ChaqueListeDuCompteRefuseLeRecordDeTropSansLeGarder) {
  // One list under test: ecrire adds the record numbered i to an account, compter reads the list
  // back through the store.
  struct Cas {
    std::string nom;
    std::string_view message;
    std::function<Ecrit(const std::string& compte, int i)> ecrire;
    std::function<std::size_t(const std::string& compte)> compter;
  };
  // The names carry the index so that records differ. For teachers this is necessary: a name
  // already used by the account is refused with ErrNomPris, which would hide the bound's own
  // answer.
  const std::vector<Cas> cas{
      {"vidéos", "3 vidéos par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(
             depot->CreerVideo(ctx, {.CompteID = c, .Titre = fmt::format("v{}", i), .Source = "fichier"}));
       },
       [&](const std::string& c) { return taille(depot->VideosDuCompte(ctx, c)); }},
      {"cartes", "3 cartes par compte au plus", [&](const std::string& c, int i) { return carte(c, i); },
       [&](const std::string& c) { return taille(depot->CartesDuCompte(ctx, c)); }},
      {"entraînements", "3 entraînements par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(depot->CreerEntrainement(
             ctx,
             {.CompteID = c, .Nom = fmt::format("e{}", i), .TailleLot = 5, .Strategie = "mix", .RatioRevision = 80}));
       },
       [&](const std::string& c) { return taille(depot->EntrainementsDuCompte(ctx, c)); }},
      {"playlists", "3 playlists par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(
             depot->CreerPlaylist(ctx, {.CompteID = c, .Nom = fmt::format("p{}", i), .Ambiance = "rythme_lent"}));
       },
       [&](const std::string& c) { return taille(depot->PlaylistsDuCompte(ctx, c)); }},
      {"séances composées", "3 séances composées par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = fmt::format("s{}", i)}));
       },
       [&](const std::string& c) { return taille(depot->SeancesComposeesDuCompte(ctx, c)); }},
      {"profs", "3 profs par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(depot->CreerProf(ctx, {.CompteID = c, .Nom = fmt::format("Prof {}", i)}));
       },
       [&](const std::string& c) { return taille(depot->ProfsDuCompte(ctx, c)); }},
      {"lieux personnels", "3 lieux personnels par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(depot->CreerLieuPerso(ctx, {.CompteID = c, .Alias = fmt::format("lieu {}", i)}));
       },
       [&](const std::string& c) { return taille(depot->LieuxPersoDuCompte(ctx, c)); }},
      {"événements", "3 événements par compte au plus",
       [&](const std::string& c, int i) {
         return sansValeur(depot->CreerEvenement(ctx, {.CompteID = c, .Nom = fmt::format("stage {}", i)}));
       },
       [&](const std::string& c) { return taille(depot->EvenementsDuCompte(ctx, c)); }},
  };
  // With a bound of 3, records 0, 1 and 2 enter, 3 and 4 are refused, and the list read back must
  // still hold 3.
  for (const Cas& c : cas) {
    for (int i = 0; i < kBorne; ++i) {
      auto ok = c.ecrire(ana, i);
      ASSERT_TRUE(ok) << c.nom << " " << i << " : " << ok.error().Message();
    }
    refusee(c.ecrire(ana, kBorne), c.message, c.nom);
    // A second attempt shows that the first refusal did not disturb the count.
    refusee(c.ecrire(ana, kBorne + 1), c.message, c.nom);
    EXPECT_EQ(c.compter(ana), std::size_t{kBorne}) << c.nom;
    EXPECT_TRUE(c.ecrire(bea, 0)) << c.nom << ": another account counts its own";
  }
}

// The lists written whole under a parent record: the list of one too many leaves the previous one.
TEST_P(PlafondsDesListes_, ChaqueListeRemplaceeEntiereRefuseCelleDeTropEtGardeLaPrecedente) {
  // Here n is the length of the whole new list, not the number of records added, and parent
  // creates the record the list hangs from.
  struct Cas {
    std::string nom;
    std::string_view message;
    std::function<std::string()> parent;
    std::function<Ecrit(const std::string& parent, int n)> remplacer;
    std::function<std::size_t(const std::string& parent)> compter;
  };
  const std::vector<Cas> cas{
      {"marqueurs", "3 marqueurs par vidéo au plus", [&] { return video(ana); },
       [&](const std::string& v, int n) {
         std::vector<solo::Marqueur> m;
         // Marker i runs from A = i to B = i + 1, so the markers differ and their end stays after
         // their start.
         for (int i = 0; i < n; ++i) { m.push_back({.T = double(i), .A = double(i), .B = i + 1.0}); }
         return depot->RemplacerMarqueurs(ctx, v, m);
       },
       [&](const std::string& v) { return taille(depot->MarqueursDeVideo(ctx, v)); }},
      {"pistes", "3 pistes par playlist au plus",
       [&] {
         return depot->CreerPlaylist(ctx, {.CompteID = ana, .Nom = "lent", .Ambiance = "rythme_lent"}).value().ID;
       },
       [&](const std::string& p, int n) {
         std::vector<solo::Piste> pistes;
         for (int i = 0; i < n; ++i) { pistes.push_back({.Titre = fmt::format("t{}", i), .Ordre = i}); }
         return depot->RemplacerPistes(ctx, p, pistes);
       },
       [&](const std::string& p) { return taille(depot->PistesDePlaylist(ctx, p)); }},
      {"passages", "3 passages par séance composée au plus",
       [&] { return depot->CreerSeanceComposee(ctx, {.CompteID = ana, .Nom = "revoir"}).value().ID; },
       [&](const std::string& s, int n) {
         std::vector<solo::PassageCompose> passages;
         for (int i = 0; i < n; ++i) { passages.push_back({.VideoRef = "r", .VideoTitre = "c", .Ordre = i}); }
         return depot->RemplacerPassagesComposes(ctx, s, passages);
       },
       [&](const std::string& s) { return taille(depot->PassagesDeSeanceComposee(ctx, s)); }},
  };
  for (const Cas& c : cas) {
    const std::string parent = c.parent();
    ASSERT_TRUE(c.remplacer(parent, kBorne)) << c.nom;
    refusee(c.remplacer(parent, kBorne + 1), c.message, c.nom);
    EXPECT_EQ(c.compter(parent), std::size_t{kBorne}) << c.nom;
    // The old list must not weigh on the new one: added to the 3 records in place, this single one
    // would make 4 and be refused.
    EXPECT_TRUE(c.remplacer(parent, 1)) << c.nom;
  }
}

TEST_P(PlafondsDesListes_, LesInvitationsDUnEspaceEnvoyeesEnTropSontRefuseesEntieres) {
  // The invitation code is built from the name, which keeps the codes of the two spaces distinct.
  const auto espace = [&](const std::string& nom) {
    return depot->CreerEspace(ctx, {.AnimateurID = ana, .Type = "cours", .Nom = nom, .CodeInvitation = "C" + nom})
        .value()
        .ID;
  };
  const std::string salsa = espace("Salsa"), tango = espace("Tango");
  const std::vector<canal::Invite> deux{{"Durand", "Léa", "lea@exemple.fr"}, {"Martin", "Jo", "jo@exemple.fr"}};
  ASSERT_TRUE(depot->CreerInvitations(ctx, salsa, deux));
  refusee(sansValeur(depot->CreerInvitations(ctx, salsa, deux)), "3 invitations personnelles par espace au plus",
          "invitations");
  // The refused batch would have made 2 + 2 = 4. Finding 2 and not 3 shows that it was not cut
  // down to fit, and the next call can still use the last place.
  EXPECT_EQ(taille(depot->InvitationsDeLEspace(ctx, salsa)), 2u);
  EXPECT_TRUE(depot->CreerInvitations(ctx, salsa, {deux[0]}));
  EXPECT_TRUE(depot->CreerInvitations(ctx, tango, deux)) << "another space counts its own";
}

// An import counts the cards it would create, after merging the entries that meet cards already
// there: one that would pass the bound creates and updates nothing.
TEST_P(PlafondsDesListes_, UnImportQuiDepasseraitEstRefuseEntier) {
  ASSERT_TRUE(carte(ana, 0));
  ASSERT_TRUE(carte(ana, 1));
  // The first entry meets the card at T = 0 and would only update it; the entries at 10 and 11 are
  // new. The total would be 2 + 2 = 4, past the bound of 3.
  const std::vector<solo::CarteImportee> deuxNeuvesUneAJour{
      {.VideoRef = "r", .T = 0, .Label = "relue", .Difficulte = 2, .Boite = 3, .Statut = "en_cours"},
      {.VideoRef = "r", .T = 10, .Difficulte = 2, .Boite = 1, .Statut = "en_cours"},
      {.VideoRef = "r", .T = 11, .Difficulte = 2, .Boite = 1, .Statut = "en_cours"}};
  refusee(sansValeur(depot->ImporterCartes(ctx, ana, deuxNeuvesUneAJour)), "3 cartes par compte au plus", "import");
  const std::vector<solo::Carte> apres = depot->CartesDuCompte(ctx, ana).value();
  ASSERT_EQ(apres.size(), 2u);
  // The label "relue" belongs to the entry that could have been applied alone, so finding it here
  // would mean the import was applied in part.
  for (const solo::Carte& c : apres) { EXPECT_EQ(c.Label, "") << "the update of a refused import stays out"; }
  // The same passage twice is one card: one creation, which fits.
  ASSERT_TRUE(depot->ImporterCartes(ctx, ana, {deuxNeuvesUneAJour[1], deuxNeuvesUneAJour[1], deuxNeuvesUneAJour[0]}));
  // The repeated entry at T = 10 adds one card, and the entry at T = 0 adds none: 2 + 1 = 3.
  EXPECT_EQ(taille(depot->CartesDuCompte(ctx, ana)), 3u);
  // At the bound, an import that only meets cards already there still applies.
  EXPECT_TRUE(depot->ImporterCartes(ctx, ana, {deuxNeuvesUneAJour[0]}));
}

TEST_P(PlafondsDesListes_, LeRefusPropreALEcritureRepondAvantLePlafond) {
  for (int i = 0; i < kBorne; ++i) {
    ASSERT_TRUE(depot->CreerProf(ctx, {.CompteID = ana, .Nom = fmt::format("P{}", i)}));
  }
  // Both refusals apply at this point, since the list is full and "P0" is taken. The name's error
  // must win, so that the caller learns the more precise reason.
  auto deNouveau = depot->CreerProf(ctx, {.CompteID = ana, .Nom = "P0"});
  ASSERT_FALSE(deNouveau);
  EXPECT_TRUE(deNouveau.error().est(solo::ErrNomPris)) << deNouveau.error().Message();
}

// Twelve creations released together, each from its own thread (and connection): exactly the bound
// is stored, whatever the interleaving.
TEST_P(PlafondsDesListes_, DesEcrituresEnsembleNeDepassentJamaisLePlafond) {
  // The counters are atomic because the twelve threads increment them at the same time.
  std::atomic<int> admises{0}, refusees{0};
  soutien::LancerEnsemble(12, [&](int i, const Contexte& c) {
    // Each thread uses the context it is handed rather than the fixture's, and its own index as T,
    // so the cards differ.
    auto r = depot->CreerCarte(c, {.CompteID = ana, .VideoRef = "r", .T = double(i), .Difficulte = 2});
    if (r) {
      ++admises;
    } else if (r.error().est(ErrPlafondAtteint)) {
      // An error of another kind enters neither counter, so the exact totals below, 3 admitted and
      // 9 refused, would reveal it.
      ++refusees;
    }
  });
  EXPECT_EQ(admises.load(), kBorne);
  EXPECT_EQ(refusees.load(), 12 - kBorne);
  EXPECT_EQ(taille(depot->CartesDuCompte(ctx, ana)), std::size_t{kBorne});
}

// Runs each test once per store, so the in-memory one and PostgreSQL must give the same counts and
// the same messages.
INSTANTIATE_TEST_SUITE_P(Racines, PlafondsDesListes_, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
