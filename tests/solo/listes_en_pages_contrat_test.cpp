// The account's long lists read a page at a time, on both stores: the start and its pages give the
// records and the order of the whole read, equal order keys included, whether a page is cut by its
// count or by its bytes; a record created meanwhile is not in them, one deleted meanwhile is left out.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/playlists_handlers.hpp"
#include "internal/solo/seances.hpp"
#include "internal/solo/seances_handlers.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::Sorte;

// A record as the test compares it: its identifier and its view's text.
struct Fiche {
  std::string id{}, texte{};
  bool operator==(const Fiche&) const = default;
};

void PrintTo(const Fiche& f, std::ostream* os) { *os << f.texte; }

template <class T, class Vue>
std::vector<Fiche> fiches(const std::vector<T>& lus, Vue vue) {
  std::vector<Fiche> v;
  for (const T& x : lus) { v.push_back({x.ID, EncoderJSON(vue(x))}); }
  return v;
}

// A list read a page at a time, whatever the type of its records.
struct Lecture {
  std::function<std::expected<std::vector<Fiche>, Erreur>()> Suivante;
  std::function<bool()> Finie;
};

template <class T, class Vue>
Lecture enFiches(ListeEnPages<T> liste, Vue vue, const Contexte& ctx) {
  auto l = std::make_shared<ListeEnPages<T>>(std::move(liste));
  return {[l, vue, &ctx]() -> std::expected<std::vector<Fiche>, Erreur> {
            auto page = l->Suivante(ctx);
            if (!page) { return std::unexpected(page.error()); }
            return fiches(*page, vue);
          },
          [l] { return l->Finie(); }};
}

// Every page of the list, and how many were read.
std::pair<std::vector<Fiche>, int> toutes(Lecture l) {
  std::vector<Fiche> lues;
  int pages = 0;
  while (!l.Finie() && pages < 100) {
    auto page = l.Suivante();
    EXPECT_TRUE(page) << (page ? "" : page.error().Message());
    if (!page) { break; }
    ++pages;
    lues.insert(lues.end(), page->begin(), page->end());
  }
  return {lues, pages};
}

// Ten bytes of counted text, other for each record.
std::string dixOctets(int i) { return std::string(10, static_cast<char>('a' + i)); }

// One of an account's lists: how a record of it is made, and its whole and paged reads.
struct Famille {
  std::string nom;
  std::string table;  // on PostgreSQL, to give records the same creation time
  std::function<std::string(const std::string& compte, int i)> creer;
  std::function<std::vector<Fiche>(const std::string& compte)> entiere;
  std::function<Lecture(const std::string& compte, const BornePage&)> enPages;
  std::function<void(const std::string&)> supprimer{};  // one record alone, where the port can
};

class ContratListesEnPages : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }

  template <class R>
  std::string id(const std::expected<R, Erreur>& cree) {
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    return cree ? cree->ID : std::string();
  }

  // A list's family from its port's whole read, its two paged reads and the view its answer shows.
  template <class T, class Entiere, class Debut, class ParIDs, class Vue>
  Famille famille(std::string nom, std::string table, std::function<std::string(const std::string&, int)> creer,
                  Entiere entiere, Debut debut, ParIDs parIDs, std::string T::* cle, Vue vue) {
    return {
        std::move(nom), std::move(table), std::move(creer),
        [=, this](const std::string& compte) { return fiches(std::invoke(entiere, *depot, ctx, compte).value(), vue); },
        [=, this](const std::string& compte, const BornePage& b) {
          return enFiches(ListeDuDepot(*depot, compte, debut, parIDs, cle, b), vue, ctx);
        }};
  }

  std::vector<Famille> familles() {
    using E = solo::DepotEntrainements;
    using P = solo::DepotPlaylists;
    using S = solo::DepotSeances;
    std::vector<Famille> f{
        famille(
            "cartes", "carte",
            [this](const std::string& c, int i) {
              return id(depot->CreerCarte(ctx, {.CompteID = c, .VideoRef = dixOctets(i), .T = 1.0 * i}));
            },
            &E::CartesDuCompte, &E::DebutCartesDuCompte, &E::CartesParIDs, &solo::Carte::ID, solo::CarteVue),
        famille(
            "entraînements", "entrainement",
            [this](const std::string& c, int i) {
              return id(depot->CreerEntrainement(
                  ctx, {.CompteID = c, .Nom = dixOctets(i), .TailleLot = 5, .Strategie = "mix", .RatioRevision = 80}));
            },
            &E::EntrainementsDuCompte, &E::DebutEntrainementsDuCompte, &E::EntrainementsParIDs, &solo::Entrainement::ID,
            solo::EntrainementVue),
        famille(
            "playlists", "playlist",
            [this](const std::string& c, int i) {
              return id(depot->CreerPlaylist(ctx, {.CompteID = c, .Nom = dixOctets(i), .Ambiance = "educative"}));
            },
            &P::PlaylistsDuCompte, &P::DebutPlaylistsDuCompte, &P::PlaylistsParIDs, &solo::Playlist::ID,
            solo::VuePlaylist),
        famille(
            "séances composées", "seance_composee",
            [this](const std::string& c, int i) {
              return id(depot->CreerSeanceComposee(ctx, {.CompteID = c, .Nom = dixOctets(i)}));
            },
            &S::SeancesComposeesDuCompte, &S::DebutSeancesComposeesDuCompte, &S::SeancesComposeesParIDs,
            &solo::SeanceComposee::ID, solo::VueSeance),
    };
    f.back().supprimer = [this](const std::string& s) { ASSERT_TRUE(depot->SupprimerSeanceComposee(ctx, s)); };
    return f;
  }

  // A new account with seven records in its list, bea one more in hers; the first three created at
  // one instant, so that their identifiers order them.
  std::string rempli(const Famille& f) {
    const std::string compte = NouveauCompte(f.table + "@exemple.fr");
    instantDuMagasin = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
    std::vector<std::string> egaux;
    for (int i = 0; i < 7; ++i) {
      if (i == 3) { instantDuMagasin.reset(); }
      const std::string cree = f.creer(compte, i);
      if (i < 3) { egaux.push_back(cree); }
    }
    if (SurPg()) {
      Sql("UPDATE " + f.table + " SET cree_le = '2020-01-01T00:00:00Z' WHERE id = ANY($1::uuid[])", egaux);
    }
    f.creer(bea, 7);
    return compte;
  }

  std::string bea{};
};

TEST_P(ContratListesEnPages, LesPagesDonnentLaListeEntiereDansSonOrdre) {
  struct Cas {
    BornePage borne;
    int pages;
  };
  // Ten bytes a record: a page takes records until it passes 25 bytes, so three.
  const std::vector<Cas> cas{{{}, 1}, {{.Records = 2}, 4}, {{.Records = 256, .Octets = 25}, 3}, {{.Records = 7}, 1}};
  for (const Famille& f : familles()) {
    SCOPED_TRACE(f.nom);
    const std::string ana = rempli(f);
    const std::vector<Fiche> entiere = f.entiere(ana);
    ASSERT_EQ(entiere.size(), 7u);
    for (const Cas& c : cas) {
      SCOPED_TRACE(c.borne.Records);
      const auto [lues, pages] = toutes(f.enPages(ana, c.borne));
      EXPECT_EQ(lues, entiere);
      EXPECT_EQ(pages, c.pages);
    }
  }
}

TEST_P(ContratListesEnPages, UnAjoutPendantLaLectureNYEstPasUneSuppressionEnEstOtee) {
  for (const Famille& f : familles()) {
    SCOPED_TRACE(f.nom);
    const std::string ana = rempli(f);
    const std::vector<Fiche> entiere = f.entiere(ana);
    ASSERT_EQ(entiere.size(), 7u);
    Lecture l = f.enPages(ana, {.Records = 2});
    std::vector<Fiche> lues = l.Suivante().value();
    f.creer(ana, 20);
    std::vector<Fiche> attendues{entiere[0], entiere[1]};
    if (f.supprimer) {
      f.supprimer(entiere[2].id);
    } else {
      attendues.push_back(entiere[2]);
    }
    attendues.push_back(entiere[3]);
    const std::vector<Fiche> deuxieme = l.Suivante().value();
    lues.insert(lues.end(), deuxieme.begin(), deuxieme.end());
    // Erased with its account: the pages left find nothing and the list still ends.
    ASSERT_TRUE(depot->SupprimerCompte(ctx, ana));
    const auto [reste, pages] = toutes(l);
    EXPECT_TRUE(reste.empty());
    EXPECT_EQ(lues, attendues);
  }
}

// A session's passages: the same, and a replacement of the list meanwhile gives every passage a new
// identifier, so the pages after it find none.
TEST_P(ContratListesEnPages, LesPassagesEnPagesSontLaListeEntiereOuRienApresUnRemplacement) {
  const std::string s = id(depot->CreerSeanceComposee(ctx, {.CompteID = bea, .Nom = "lundi"}));
  std::vector<solo::PassageCompose> passages;
  for (int i = 0; i < 7; ++i) { passages.push_back({.VideoRef = dixOctets(i), .Ordre = i}); }
  ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s, passages));
  const std::vector<Fiche> entiere = fiches(depot->PassagesDeSeanceComposee(ctx, s).value(), solo::VuePassage);
  ASSERT_EQ(entiere.size(), 7u);
  const auto enPages = [&](const BornePage& b) {
    return enFiches(ListeDuDepot(*depot, s, &solo::DepotSeances::DebutPassagesDeSeanceComposee,
                                 &solo::DepotSeances::PassagesComposesParIDs, &solo::PassageCompose::ID, b),
                    solo::VuePassage, ctx);
  };
  for (const BornePage& b : {BornePage{.Records = 2}, BornePage{.Records = 256, .Octets = 25}}) {
    EXPECT_EQ(toutes(enPages(b)).first, entiere);
  }
  Lecture l = enPages({.Records = 2});
  const std::vector<Fiche> premiere = l.Suivante().value();
  EXPECT_EQ(premiere, (std::vector<Fiche>{entiere[0], entiere[1]}));
  ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s, passages));
  EXPECT_TRUE(toutes(l).first.empty());
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratListesEnPages, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
