// A list answer read a page at a time: byte for byte what the whole list gives, however many pages,
// one read for a list that fits in one, and a failed first read answered as any list's.
#include "internal/socle/liste_tiree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "internal/socle/liste.hpp"

namespace {

struct Fiche {
  std::string ID{}, Nom{};
};

boost::json::value VueFiche(const Fiche& f) { return boost::json::object{{"id", f.ID}, {"nom", f.Nom}}; }

// A store of `n` records, counting its reads.
struct Fiches {
  explicit Fiches(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      Fiche f{.ID = "f" + std::to_string(i), .Nom = std::string(100 + i % 50, static_cast<char>('a' + i % 26))};
      ordre.push_back(f.ID);
      parID[f.ID] = f;
    }
  }
  ListeEnPages<Fiche> Liste() {
    const auto trouver = [this](const std::string& id) -> const Fiche* {
      auto it = parID.find(id);
      return it == parID.end() ? nullptr : &it->second;
    };
    const auto taille = [](const Fiche& f) { return static_cast<std::int64_t>(f.Nom.size()); };
    return ListeEnPages<Fiche>(
        [this, trouver, taille](const Contexte&, const BornePage& b) -> std::expected<DebutDeListe<Fiche>, Erreur> {
          ++lectures;
          if (enPanne) { return std::unexpected(Erreur("base perdue")); }
          return DebutEnMemoire<Fiche>(ordre, b, trouver, taille);
        },
        [this, trouver, taille](const Contexte&, const std::vector<std::string>& ids,
                                const BornePage& b) -> std::expected<std::vector<Fiche>, Erreur> {
          std::this_thread::sleep_for(lenteur);
          auto page = PageEnMemoire<Fiche>(ids, b, trouver, taille);
          ++lectures;
          return page;
        },
        &Fiche::ID);
  }
  std::vector<Fiche> Toutes() const {
    std::vector<Fiche> v;
    for (const auto& id : ordre) { v.push_back(parID.at(id)); }
    return v;
  }
  std::vector<std::string> ordre;
  std::map<std::string, Fiche> parID;
  std::atomic<int> lectures = 0;  // pages may be read ahead on a thread of their own
  bool enPanne = false;
  std::chrono::milliseconds lenteur{0};  // what each later page's read takes
};

TEST(ListeTiree, DonneLeTexteDeLaListeEntiereQuelQueSoitSonNombreDePages) {
  struct Cas {
    std::size_t fiches;
    int lectures;  // pages of 256 records
  };
  for (const Cas c : {Cas{0, 1}, Cas{1, 1}, Cas{256, 1}, Cas{257, 2}, Cas{1000, 4}}) {
    SCOPED_TRACE(c.fiches);
    Fiches fiches(c.fiches);
    Requete r;
    Reponse entiere;
    RepondreListe(entiere, r, std::expected<std::vector<Fiche>, Erreur>(fiches.Toutes()), "fiches", VueFiche);
    Reponse tiree;
    RepondreListeEnPages(tiree, r, fiches.Liste(), "fiches", VueFiche);
    EXPECT_EQ(tiree.Statut(), 200);
    EXPECT_EQ(tiree.EnTete("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(tiree.Corps() == entiere.Corps());
    EXPECT_EQ(fiches.lectures.load(), c.lectures);
  }
}

TEST(ListeTiree, LesClesDuParentEntourentLaListeCommeDansLaReponseEntiere) {
  const std::vector<boost::json::object> parents{
      {},
      {{"a", 1}, {"fiche", "avant"}},       // every key before the list, one its prefix
      {{"fichesa", true}, {"z", nullptr}},  // every key after it
      {{"cree_le", "2026-01-01T00:00:00Z"}, {"fiche", 0.5}, {"id", "s1"}, {"nom", "\"lundi\"\n"}, {"statut", "x"}},
  };
  for (const boost::json::object& parent : parents) {
    for (const std::size_t n : {0, 1, 257, 1000}) {
      SCOPED_TRACE(EncoderJSON(parent) + " " + std::to_string(n));
      Fiches fiches(n);
      Requete r;
      Reponse entiere;
      RepondreAvecListe(entiere, 201, parent, "fiches", fiches.Toutes(), VueFiche);
      Reponse tiree;
      RepondreAvecListeEnPages(tiree, r, 201, parent, "fiches", fiches.Liste(), VueFiche);
      EXPECT_EQ(tiree.Statut(), 201);
      EXPECT_EQ(tiree.EnTete("Content-Type"), "application/json; charset=utf-8");
      EXPECT_TRUE(tiree.Corps() == entiere.Corps()) << tiree.Corps().substr(0, 200);
      EXPECT_EQ(fiches.lectures.load(), n <= 256 ? 1 : static_cast<int>((n + 255) / 256));
    }
  }
}

TEST(ListeTiree, UnePremiereLectureQuiEchoueRepondCommeUneListe) {
  Fiches fiches(3);
  fiches.enPanne = true;
  Requete r;
  Reponse w;
  RepondreListeEnPages(w, r, fiches.Liste(), "fiches", VueFiche);
  EXPECT_EQ(w.Statut(), 500);
  EXPECT_EQ(w.Corps(), "{\"error\":\"erreur interne\"}\n");
}

// A record with what the read of its page adds, as a list shows it.
struct FicheNotee : Fiche {
  std::string Note{};
};

boost::json::value VueFicheNotee(const FicheNotee& f) {
  return boost::json::object{{"id", f.ID}, {"nom", f.Nom}, {"note", f.Note}};
}

// Each page's further read runs once per page, on the records of that page; its failure on the first
// page answers as a failed list, on a later one it cuts the answer rather than show records without it.
TEST(ListeTiree, UneListeCompleteeParPageEstLaListeEntiereOuSArreteASaPanne) {
  struct Cas {
    std::size_t fiches;
    int panneALaPage;  // 0: none
    int statut;
    bool coupee;
  };
  for (const Cas c : {Cas{0, 0, 200, false}, Cas{257, 0, 200, false}, Cas{1000, 0, 200, false}, Cas{3, 1, 500, false},
                      Cas{1000, 1, 500, false}, Cas{1000, 2, 200, true}, Cas{1000, 4, 200, true}}) {
    SCOPED_TRACE(std::to_string(c.fiches) + " " + std::to_string(c.panneALaPage));
    Fiches fiches(c.fiches);
    int pages = 0;
    const auto noter = [&](const Contexte&, std::vector<Fiche> page) -> std::expected<std::vector<FicheNotee>, Erreur> {
      if (++pages == c.panneALaPage) { return std::unexpected(Erreur("notes perdues")); }
      std::vector<FicheNotee> notees;
      for (Fiche& f : page) {
        std::string note = "n" + f.ID.substr(1);
        notees.push_back(FicheNotee{std::move(f), std::move(note)});
      }
      return notees;
    };
    std::vector<FicheNotee> toutes;
    for (const Fiche& f : fiches.Toutes()) { toutes.push_back(FicheNotee{f, "n" + f.ID.substr(1)}); }
    Requete r;
    Reponse entiere;
    RepondreListe(entiere, r, std::expected<std::vector<FicheNotee>, Erreur>(toutes), "fiches", VueFicheNotee);
    Reponse tiree;
    RepondreListeEnPages(tiree, r, fiches.Liste().Completee<FicheNotee>(noter), "fiches", VueFicheNotee);
    EXPECT_EQ(tiree.Statut(), c.statut);
    EXPECT_EQ(tiree.Coupee(), c.coupee);
    if (c.panneALaPage == 0) {
      EXPECT_TRUE(tiree.Corps() == entiere.Corps()) << tiree.Corps().substr(0, 200);
      EXPECT_EQ(pages, fiches.lectures.load());
    } else if (c.coupee) {
      EXPECT_EQ(pages, c.panneALaPage);
      EXPECT_TRUE(entiere.Corps().starts_with(tiree.Corps()));
      EXPECT_LT(tiree.Corps().size(), entiere.Corps().size());
    } else {
      EXPECT_EQ(tiree.Corps(), "{\"error\":\"erreur interne\"}\n");
    }
  }
}

}  // namespace

// A record its view leaves out is missing from the text, on whatever page it falls, and the list
// around it is the one the records kept make whole.
TEST(ListeTiree, UneVueSansValeurLaisseSaFicheDeCote) {
  const auto paire = [](const Fiche& f) { return std::stoi(f.ID.substr(1)) % 2 == 0; };
  for (const std::size_t n : {0, 1, 257, 1000}) {
    SCOPED_TRACE(n);
    Fiches fiches(n);
    std::vector<Fiche> gardees;
    for (const Fiche& f : fiches.Toutes()) {
      if (paire(f)) { gardees.push_back(f); }
    }
    Requete r;
    Reponse entiere;
    RepondreListe(entiere, r, std::expected<std::vector<Fiche>, Erreur>(gardees), "fiches", VueFiche);
    Reponse tiree;
    RepondreListeEnPages(tiree, r, fiches.Liste(), "fiches",
                         [&](const Fiche& f) { return paire(f) ? std::optional(VueFiche(f)) : std::nullopt; });
    EXPECT_TRUE(tiree.Corps() == entiere.Corps()) << tiree.Corps().substr(0, 200);
  }
}

// A page is read ahead only for a client that asks for the next piece sooner than the last one took
// to make; one read ahead is counted until it is written, and a source left meanwhile waits for it
// rather than let the read outlive the list it reads.
TEST(ListeTiree, UnePageLueDAvanceNeLEstQuePourUnClientRapideEtSeCompte) {
  using namespace std::chrono_literals;
  Fiches fiches(2000);
  fiches.lenteur = 5ms;
  const auto vue = [](const Fiche& f) { return VueFiche(f); };
  auto source = std::make_unique<SourceDeListe<Fiche, decltype(vue)>>(Contexte{}, boost::json::object{}, "fiches",
                                                                      fiches.Liste(), vue);
  std::string texte;
  ASSERT_TRUE(source->Suivant(texte, 1).value());
  const std::size_t ids = source->Tenus();
  // Slow: each piece asked for long after the last was made.
  for (int k = 2; k <= 3; ++k) {
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(source->Suivant(texte, 1).value());
    EXPECT_EQ(fiches.lectures.load(), k);
    EXPECT_EQ(source->Tenus(), ids);
  }
  // Fast: the next one asked for at once; the page after it is read meanwhile, and counted.
  ASSERT_TRUE(source->Suivant(texte, 1).value());
  EXPECT_GT(source->Tenus(), ids + 256 * 1024);
  source.reset();
  EXPECT_EQ(fiches.lectures.load(), 5);
  // Read to its end, the text is the whole list's whatever was read ahead.
  Requete r;
  Reponse entiere;
  RepondreListe(entiere, r, std::expected<std::vector<Fiche>, Erreur>(fiches.Toutes()), "fiches", VueFiche);
  fiches.lectures = 0;
  Reponse tiree;
  RepondreListeEnPages(tiree, r, fiches.Liste(), "fiches", VueFiche);
  EXPECT_TRUE(tiree.Corps() == entiere.Corps());
  EXPECT_EQ(fiches.lectures.load(), 8);
}
