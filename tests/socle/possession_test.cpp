// The owner check: one 404 for every identifier the account may not read, 500 and a log line on a
// store failure, and the answers the list and failure helpers write.
#include "internal/socle/possession.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/liste.hpp"

namespace {

// Drives PossedeDeLURL, RepondreEchec and RepondreListe over a fixed two-record store and checks
// both the answer and what reaches the log. The fixture points the journal at capturer, which
// appends to the shared lignes, and sets the method and path the log lines must show. Each case
// puts an encoded identifier in the request's parameters; the check hands it decoded to lire or
// resoudre, then compares the record's owner with the account. Since lignes outlives each call, it
// is emptied before each answer whose lines are counted.
std::vector<std::string> lignes;
// Builds a string of its own from the view, so the line can still be read after the journal's call
// has returned.
void capturer(std::string_view ligne) { lignes.emplace_back(ligne); }

struct Fiche {
  std::string ID{};
  std::string CompteID{};
};

constexpr std::string_view kMienne = "0b7c2a64-0d52-4e0a-9c0e-6a4f4d1e2b01";
constexpr std::string_view kEtrangere = "1c8d3b75-1e63-4f1b-8d1f-7b5e5e2f3c02";
constexpr std::string_view kInconnue = "2d9e4c86-2f74-4a2c-9e20-8c6f6f304d03";
// Shaped like the other three, so it passes the decoding and the failure comes from the read
// itself.
constexpr std::string_view kEnPanne = "3eaf5d97-3085-4b3d-8f31-9d7070415e04";

// What the store holds; kEnPanne fails the read.
std::expected<std::optional<Fiche>, Erreur> lire(const std::string& id) {
  // Three outcomes stay apart: an error for a failed read, an empty optional for an unknown
  // identifier, a record otherwise. The 500 and the 404 expected below rest on that difference.
  if (id == kEnPanne) { return std::unexpected(Erreur("connexion perdue")); }
  static const std::map<std::string, Fiche, std::less<>> fiches{
      {std::string(kMienne), {std::string(kMienne), "moi"}},
      {std::string(kEtrangere), {std::string(kEtrangere), "autre"}},
  };
  auto it = fiches.find(id);
  if (it == fiches.end()) { return std::optional<Fiche>{}; }
  return it->second;
}

// A resolver of the same store that counts a failure as none.
std::optional<Fiche> resoudre(const std::string& id) {
  auto f = lire(id);
  // *f is itself an optional, so an unknown identifier and a failed read both come out as nullopt,
  // and the error's text is dropped here.
  return f ? *f : std::nullopt;
}

class Possession : public ::testing::Test {
 protected:
  // The account is "moi", the owner of kMienne in the store. The path is a fixed text that the
  // expected log lines repeat, not the identifier under test.
  void SetUp() override {
    lignes.clear();
    RedirigerJournal(&capturer);
    r.Methode = "GET";
    r.Chemin = "/v0/videos/x";
    c.ID = "moi";
  }
  void TearDown() override { RedirigerJournal(nullptr); }
  Requete r;
  Compte c;
};

TEST_F(Possession, MemeRefusPourToutCeQueLeCompteNePeutLire) {
  struct Cas {
    const char* nom;
    std::string id;  // the path value as sent
    int statut;      // 0: the record is handed back
    bool journalise;
  };
  // The playlist row wraps kMienne, which the account does own, so only the identifier's domain
  // can cause that refusal.
  const Cas cas[] = {
      {"le sien", EncoderID(Domaine::Video, kMienne), 0, false},
      {"mal formé", "vid_pas-un-uuid", 404, false},
      {"d'un autre domaine", EncoderID(Domaine::Playlist, kMienne), 404, false},
      {"vide", "", 404, false},
      {"d'un autre compte", EncoderID(Domaine::Video, kEtrangere), 404, false},
      {"inconnu", EncoderID(Domaine::Video, kInconnue), 404, false},
      {"lecture en panne", EncoderID(Domaine::Video, kEnPanne), 500, true},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // The count below must cover this case's first call alone, not what earlier cases logged.
    lignes.clear();
    r.Parametres["id"] = k.id;
    auto f = PossedeDeLURL(r, c, Domaine::Video, "vidéo introuvable", lire);
    if (k.statut == 0) {
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(f->ID, kMienne);
    } else {
      ASSERT_FALSE(f.has_value());
      EXPECT_EQ(f.error().Statut, k.statut);
      // The client gets a fixed text on a failure; the store's own words, "connexion perdue", are
      // looked for in the log instead.
      EXPECT_EQ(f.error().Message, k.statut == 404 ? "vidéo introuvable" : "erreur interne");
      EXPECT_TRUE(f.error().Code.empty());
    }
    if (k.journalise) {
      ASSERT_EQ(lignes.size(), 1u);
      EXPECT_THAT(lignes[0], ::testing::EndsWith(" GET /v0/videos/x : connexion perdue"));
    } else {
      EXPECT_TRUE(lignes.empty());
    }

    // A resolver answers the same 404 where the read answered, and 404 where it failed.
    auto g = PossedeDeLURL(r, c, Domaine::Video, "vidéo introuvable", resoudre);
    EXPECT_EQ(g.has_value(), k.statut == 0);
    if (!g) { EXPECT_EQ(g.error().Statut, 404); }
  }
}

// The owner may sit elsewhere than CompteID: the check reads it where the route says.
TEST_F(Possession, ProprietaireLuOuLaRouteLeDit) {
  // Has no CompteID at its top level, so proprio must be passed to reach the one inside F.
  struct Enveloppe {
    Fiche F{};
  };
  auto lireEnveloppe = [](const std::string& id) -> std::expected<std::optional<Enveloppe>, Erreur> {
    auto f = lire(id);
    if (!f) { return std::unexpected(f.error()); }
    if (!*f) { return std::optional<Enveloppe>{}; }
    // The first star opens the expected, the second the optional; both were checked just above.
    return Enveloppe{**f};
  };
  auto proprio = [](const Enveloppe& e) { return e.F.CompteID; };
  // One request carries both identifiers, and the two calls differ only in the parameter they
  // name. Reading the wrong one would turn both results round.
  r.Parametres["autre"] = EncoderID(Domaine::Video, kMienne);
  r.Parametres["id"] = EncoderID(Domaine::Video, kEtrangere);
  auto mienne = PossedeDeLURL(r, c, Domaine::Video, "introuvable", lireEnveloppe, proprio, "autre");
  ASSERT_TRUE(mienne.has_value());
  EXPECT_EQ(mienne->F.ID, kMienne);
  auto etrangere = PossedeDeLURL(r, c, Domaine::Video, "introuvable", lireEnveloppe, proprio);
  ASSERT_FALSE(etrangere.has_value());
  EXPECT_EQ(etrangere.error().Statut, 404);
}

TEST_F(Possession, EchecEtListeEcrits) {
  Reponse echec;
  RepondreEchec(echec, r, Erreur("disque plein"), "création impossible");
  EXPECT_EQ(echec.Statut(), 500);
  EXPECT_EQ(echec.Corps(), "{\"error\":\"création impossible\"}\n");
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_THAT(lignes[0], ::testing::EndsWith(" GET /v0/videos/x : disque plein"));

  auto vue = [](const Fiche& f) { return boost::json::value(f.ID); };
  Reponse liste;
  // Given as b then a, to show that the order of the records is kept and not sorted.
  RepondreListe(liste, r, std::expected<std::vector<Fiche>, Erreur>(std::vector<Fiche>{{"b", ""}, {"a", ""}}),
                "fiches", vue);
  EXPECT_EQ(liste.Statut(), 200);
  EXPECT_EQ(liste.Corps(), "{\"fiches\":[\"b\",\"a\"]}\n");

  Reponse vide;
  RepondreListe(vide, r, std::expected<std::vector<Fiche>, Erreur>(std::vector<Fiche>{}), "fiches", vue);
  EXPECT_EQ(vide.Corps(), "{\"fiches\":[]}\n");

  // The line logged by RepondreEchec above is still there and would make the count two.
  lignes.clear();
  Reponse panne;
  RepondreListe(panne, r, std::expected<std::vector<Fiche>, Erreur>(std::unexpected(Erreur("délai dépassé"))),
                "fiches", vue);
  EXPECT_EQ(panne.Statut(), 500);
  EXPECT_EQ(panne.Corps(), "{\"error\":\"erreur interne\"}\n");
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_THAT(lignes[0], ::testing::EndsWith(" : délai dépassé"));
}

}  // namespace
