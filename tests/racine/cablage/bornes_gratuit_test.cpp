// The free tier's decisions: the texts of its refusals, where each limit falls, and who a
// full-access grant frees (only an account that verified the granted address).
#include "racine/cablage/bornes_gratuit.hpp"

#include "racine/cablage/acces_complet.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
// Being 64-bit, it keeps products such as 48 * kMio in the type used for sizes and volumes.
constexpr std::int64_t kMio = 1024 * 1024;

TEST(BornesGratuit, DureesEnMotsEtTaillesEnMio) {
  // The duration is rounded to whole seconds before it is split: 59.5 becomes 60 and reads "1
  // min", and 3599.6 becomes 3600 and reads "60 min", as there is no hour unit. Zero seconds are
  // dropped after minutes, and others take two digits, so 605 gives "10 min 05".
  const std::vector<std::pair<double, std::string>> durees{
      {0, "0 s"},       {45.4, "45 s"},   {59.4, "59 s"},    {59.5, "1 min"},        {180, "3 min"},
      {210, "3 min 30"}, {210.1, "3 min 30"}, {605, "10 min 05"}, {3599.6, "60 min"}, {61, "1 min 01"}};
  for (const auto& [s, mots] : durees) { EXPECT_EQ(dureeEnMots(s), mots) << s; }
  // Sizes are divided by 1024 × 1024 and shown with one decimal: 17,000,000 / 1,048,576 is about
  // 16.21, hence "16.2 Mio".
  const std::vector<std::pair<std::int64_t, std::string>> tailles{{0, "0.0 Mio"},
                                                                  {17'000'000, "16.2 Mio"},
                                                                  {16 * kMio, "16.0 Mio"},
                                                                  {48 * kMio, "48.0 Mio"},
                                                                  {kMio / 2, "0.5 Mio"}};
  for (const auto& [o, texte] : tailles) { EXPECT_EQ(mio(o), texte) << o; }
}

// A store of grants and usage the test sets, so each decision is shown on its own.
struct Faux final : bornes::DepotAccesComplet, solo::DepotUsageStockage {
  std::optional<std::string> accorde{};  // the one granted address
  solo::UsageStockage usage{};
  // When set, only the lookup by address fails; the usage read and the other methods still
  // succeed.
  std::optional<Erreur> panne{};
  // Counts lookups by address, so a test can show that a decision was reached without one.
  int lectures = 0;

  std::expected<std::vector<bornes::AccesComplet>, Erreur> ListerAccesComplet(const Contexte&) override { return {}; }
  std::expected<DebutDeListe<bornes::AccesComplet>, Erreur> DebutAccesComplet(const Contexte&,
                                                                              const BornePage&) override {
    return {};
  }
  std::expected<std::vector<bornes::AccesComplet>, Erreur> AccesCompletParIDs(const Contexte&,
                                                                              const std::vector<std::string>&,
                                                                              const BornePage&) override {
    return {};
  }
  std::expected<bornes::AccesComplet, Erreur> AccorderAccesComplet(const Contexte&,
                                                                   const bornes::AccesComplet& a) override {
    return a;
  }
  // The call is counted before it can fail. The comparison is exact, with no trimming or case
  // folding, so accorde must be spelled just like the account's address. The grant returned has
  // only its Email filled in.
  std::expected<std::optional<bornes::AccesComplet>, Erreur> AccesCompletParEmail(const Contexte&,
                                                                                 const std::string& email) override {
    ++lectures;
    if (panne) { return std::unexpected(*panne); }
    if (accorde && *accorde == email) { return bornes::AccesComplet{.Email = email}; }
    return std::nullopt;
  }
  std::expected<bool, Erreur> RetirerAccesComplet(const Contexte&, const std::string&) override { return false; }
  // Ignores the account ID: whatever the test last put in usage is the answer for everyone.
  std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte&, const std::string&) override {
    return usage;
  }
};

// Holds one verified account and one fake store that serves as both grants and usage. Tests change
// faux and compte between calls, and the next decision sees the change. By default no address is
// granted, so the free tier applies.
class BornesDecisions : public ::testing::Test {
 protected:
  BornesDecisions() {
    compte.ID = "00000000-0000-4000-8000-000000000001";
    compte.EmailPrincipal = "ana@exemple.fr";
    compte.EmailVerifie = true;
  }
  // "" when the copy may go on, else the written refusal: status, code and message.
  static std::string ecrit(const std::expected<solo::Refus507, Erreur>& r) {
    EXPECT_TRUE(r) << r.error().Message();
    // A failed read also returns "", the text for a permitted copy, but the expectation above has
    // already marked the test as failed.
    if (!r || !*r) { return ""; }
    Reponse w;
    // The refusal goes through the real writer, so the comparisons cover the status, the JSON and
    // the final newline as a client would receive them.
    WriteRefus(w, **r);
    return std::to_string(w.Statut()) + " " + w.Corps();
  }
  // Without arrivee the video has no object, meaning that no copy of it has arrived yet. With it,
  // the video carries an arrived copy of that many bytes, which the replacement cases rely on.
  static video::Video video(double duree, std::optional<std::int64_t> arrivee = std::nullopt) {
    video::Video v;
    v.DureeS = duree;
    if (arrivee) {
      v.Objet = video::ObjetVideo{.Cle = "k", .TailleOctets = *arrivee, .DeposeLe = std::chrono::system_clock::now()};
    }
    return v;
  }

  Faux faux{};
  bornesDuMagasin bornes{faux, faux};
  Compte compte{};
  Contexte ctx{};
};

TEST_F(BornesDecisions, LaDureeLaTailleEtLeVolumeBornentLeDepot) {
  struct Cas {
    const char* nom;
    double duree;
    std::int64_t taille;
    std::int64_t volume;
    std::optional<std::int64_t> arrivee;
    // Takes three forms: empty when the deposit is allowed, the whole written refusal, or the bare
    // word "duree" or "taille" when only the refusal's code matters.
    std::string attendu;
  };
  // The limits are inclusive and tested on exact values, while the messages round: 210.1 s is
  // refused although it reads "3 min 30", and 16 Mio plus one byte reads "16.0 Mio". For volume,
  // 40 + 8 = 48 Mio passes and one more byte does not. When a copy is replaced, its old size is
  // taken off first: 48 − 10 = 38, then 38 + 10 = 48 passes, and the refusal quotes the 38.0 that
  // remain.
  const std::vector<Cas> cas{
      {"210 s passe", 210, kMio, 0, {}, ""},
      {"210.1 s non", 210.1, kMio, 0, {},
       R"(507 {"code":"duree_hors_gratuit","error":"cette vidéo dure 3 min 30 — ton compte emporte les vidéos )"
       R"(jusqu'à 3 min 30. Elle reste entière sur ton appareil : tu peux en extraire un passage plus court pour )"
       R"(l'emporter."})"
       "\n"},
      {"16 Mio tout juste", 60, 16 * kMio, 0, {}, ""},
      {"un octet de trop", 60, 16 * kMio + 1, 0, {},
       R"(507 {"code":"taille_hors_gratuit","error":"cette copie pèse 16.0 Mio — ton compte emporte les vidéos )"
       R"(jusqu'à 16.0 Mio pièce."})"
       "\n"},
      {"le volume plein tout juste", 60, 8 * kMio, 40 * kMio, {}, ""},
      {"le volume débordé", 60, 8 * kMio + 1, 40 * kMio, {},
       R"(507 {"code":"volume_hors_gratuit","error":"ton compte garde déjà 40.0 Mio sur les 48.0 Mio qu'il )"
       R"(emporte — cette vidéo ne le rejoindra pas. Elle reste entière sur ton appareil."})"
       "\n"},
      // The arrived 10 Mio copy of this video is in the 48 Mio: replacing it does not count it twice.
      {"remplacer sa propre copie", 60, 10 * kMio, 48 * kMio, 10 * kMio, ""},
      {"remplacer par plus gros", 60, 10 * kMio + 1, 48 * kMio, 10 * kMio,
       R"(507 {"code":"volume_hors_gratuit","error":"ton compte garde déjà 38.0 Mio sur les 48.0 Mio qu'il )"
       R"(emporte — cette vidéo ne le rejoindra pas. Elle reste entière sur ton appareil."})"
       "\n"},
      // The duration is tested first, the size before the volume.
      {"trop long et trop lourd", 300, 20 * kMio, 48 * kMio, {}, "duree"},
      {"trop lourd et sans place", 60, 20 * kMio, 48 * kMio, {}, "taille"},
  };
  for (const Cas& c : cas) {
    // The file count stays at 1, below the limit of three, so duration, size and volume are what
    // vary from row to row.
    faux.usage = {.Fichiers = 1, .VolumeOctets = c.volume};
    const std::string r = ecrit(bornes.RefusAuDepot(ctx, compte, video(c.duree, c.arrivee), c.taille));
    // These rows break several limits at once, so finding one code shows which test comes first.
    if (c.attendu == "duree" || c.attendu == "taille") {
      EXPECT_NE(r.find(c.attendu == "duree" ? "duree_hors_gratuit" : "taille_hors_gratuit"), std::string::npos)
          << c.nom << ": " << r;
    } else {
      EXPECT_EQ(r, c.attendu) << c.nom;
    }
  }
}

// At confirmation the file has already arrived, so its real size is judged. The last check
// confirms a 10 Mio copy that is already among the three files and 48 Mio counted. It passes
// because that copy is left out on both sides: two other files, and 38 + 10 = 48 Mio.
TEST_F(BornesDecisions, LaConfirmationNeRegardePasLaDureeEtDitQueLeDepotEstRetire) {
  faux.usage = {.Fichiers = 1, .VolumeOctets = 0};
  // 4000 s is far beyond the 210 s allowed at deposit, yet it passes here, and 16 Mio is still
  // within the size limit.
  EXPECT_EQ(ecrit(bornes.RefusALaConfirmation(ctx, compte, video(4000), 16 * kMio)), "");
  EXPECT_EQ(ecrit(bornes.RefusALaConfirmation(ctx, compte, video(60), 17'000'000)),
            R"(507 {"code":"taille_hors_gratuit","error":"le fichier déposé pèse 16.2 Mio — ton compte emporte les )"
            R"(vidéos jusqu'à 16.0 Mio pièce. Dépôt retiré."})"
            "\n");
  // Two files leave room in the count, so the single extra byte over a full 48 Mio is refused for
  // volume.
  faux.usage = {.Fichiers = 2, .VolumeOctets = 48 * kMio};
  EXPECT_NE(ecrit(bornes.RefusALaConfirmation(ctx, compte, video(60), 1)).find("volume_hors_gratuit"),
            std::string::npos);
  // Three copies counted: a new one is refused on the count before its size.
  faux.usage = {.Fichiers = 3, .VolumeOctets = 48 * kMio};
  EXPECT_NE(ecrit(bornes.RefusALaConfirmation(ctx, compte, video(60), 1)).find("quota_depasse"), std::string::npos);
  // Confirming again the copy already counted fits exactly.
  EXPECT_EQ(ecrit(bornes.RefusALaConfirmation(ctx, compte, video(60, 10 * kMio), 10 * kMio)), "");
}

// The video has no arrived copy, so nothing is left out of the count: with two files a third may
// come, with three the next is refused. The volume stays at zero, which shows that the count alone
// decides.
TEST_F(BornesDecisions, LeQuotaTombeATroisCopiesArrivees) {
  faux.usage = {.Fichiers = 2, .VolumeOctets = 0};
  EXPECT_EQ(ecrit(bornes.RefusAuQuota(ctx, compte, video::Video{})), "");
  faux.usage.Fichiers = 3;
  EXPECT_EQ(ecrit(bornes.RefusAuQuota(ctx, compte, video::Video{})),
            R"(507 {"code":"quota_depasse","error":"ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne )"
            R"(rejoindra pas ton compte"})"
            "\n");
}

TEST_F(BornesDecisions, UneAutorisationNeLibereQuUneAdresseVerifiee) {
  // Count and volume are both full, and the video used below is too long and too heavy, so each
  // permitted call shows the grant lifting limits that would otherwise refuse it.
  faux.usage = {.Fichiers = 3, .VolumeOctets = 48 * kMio};
  faux.accorde = "ana@exemple.fr";
  const video::Video longue = video(4000);
  EXPECT_EQ(ecrit(bornes.RefusAuQuota(ctx, compte, video::Video{})), "");
  EXPECT_EQ(ecrit(bornes.RefusAuDepot(ctx, compte, longue, 150 * kMio)), "");
  EXPECT_EQ(ecrit(bornes.RefusALaConfirmation(ctx, compte, longue, 150 * kMio)), "");
  // With a grant the fragment leaves out the bornes key, so a reader must treat its absence as no
  // limits.
  EXPECT_EQ(EncoderJSON(*bornes.FragmentDuPalier(ctx, compte)), R"({"acces_complet":true})");

  // The same grant, for an account that has not proved it holds the address: the tier binds, and
  // the grant is not even looked up.
  compte.EmailVerifie = false;
  // The calls made while the address was verified have already counted lookups, so the counter
  // restarts before the part that expects none.
  faux.lectures = 0;
  EXPECT_NE(ecrit(bornes.RefusAuQuota(ctx, compte, video::Video{})), "");
  EXPECT_NE(ecrit(bornes.RefusAuDepot(ctx, compte, longue, kMio)), "");
  // Duration is not tested at confirmation, so 150 Mio is used to go over a limit that is.
  EXPECT_NE(ecrit(bornes.RefusALaConfirmation(ctx, compte, longue, 150 * kMio)), "");
  EXPECT_EQ(EncoderJSON(*bornes.FragmentDuPalier(ctx, compte)),
            R"({"acces_complet":false,"bornes":{"duree_max_s":210,"taille_max_octets":16777216,)"
            R"("videos_max":3,"volume_max_octets":50331648}})");
  // Zero lookups show that the verified flag is tested before the store is asked. Reversing that
  // order would keep the same refusals but fail here.
  EXPECT_EQ(faux.lectures, 0);
}

// A failed grant lookup must surface as an error. Read as "no grant", it would refuse this 4000 s,
// 150 Mio deposit; read as "granted", it would let it through. Neither answer is acceptable when
// the store could not be read.
TEST_F(BornesDecisions, UneLectureEnEchecRemonteSansRefuser) {
  faux.panne = Erreur("base en panne");
  const video::Video v = video(4000);
  // ASSERT_FALSE needs a function returning void and leaves only this lambda, so one wrong result
  // does not stop the checks that follow. It also guards the error() call, which is valid only
  // when there is no value.
  auto enPanne = [](const std::expected<solo::Refus507, Erreur>& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "base en panne");
  };
  enPanne(bornes.RefusAuQuota(ctx, compte, video::Video{}));
  enPanne(bornes.RefusAuDepot(ctx, compte, v, 150 * kMio));
  enPanne(bornes.RefusALaConfirmation(ctx, compte, v, 150 * kMio));
  EXPECT_FALSE(bornes.FragmentDuPalier(ctx, compte));
}

// On both stores, over the founder's seeded grant: only the verified founder is free of the tier.
using BornesSurLesRacines = ContratRacine<Depot>;

TEST_P(BornesSurLesRacines, LeFondateurVerifieEstLibreNonVerifieIlEstBorne) {
  Compte c;
  c.Prenom = c.InitialePublique = "Fondateur";
  // The mixed case is deliberate input: the seeded grant holds this address in lower case, so the
  // account must still be matched to it.
  c.EmailPrincipal = "Fondateur@Velkor.example";
  c.Statut = "cree";
  auto cree = depot->CreerCompte(ctx, c);
  ASSERT_TRUE(cree) << cree.error().Message();
  // The same store is passed twice, once as the source of grants and once as the source of usage.
  bornesDuMagasin b(*depot, *depot);
  auto applicables = b.bornesApplicables(ctx, *cree);
  ASSERT_TRUE(applicables);
  // The assertion before this one checks that the read worked; the star reads the answer itself,
  // where true means the limits apply.
  EXPECT_TRUE(*applicables);
  ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, cree->ID));
  // The account is read again because the decision uses the Compte it is given, and the value
  // returned at creation still says the address is unverified.
  const Compte verifie = depot->CompteParID(ctx, cree->ID).value().value();
  applicables = b.bornesApplicables(ctx, verifie);
  ASSERT_TRUE(applicables);
  EXPECT_FALSE(*applicables);
  // Withdrawn, the grant frees no one.
  auto g = depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)).value().value();
  ASSERT_TRUE(depot->RetirerAccesComplet(ctx, g.ID));
  // The same b and the same account now give the opposite answer, so the grant is looked up on
  // each call and not remembered from the earlier one.
  EXPECT_TRUE(*b.bornesApplicables(ctx, verifie));
}

// The alias gives these tests a suite name of their own without a new fixture class, and the two
// values run the test once on each store.
INSTANTIATE_TEST_SUITE_P(Racines, BornesSurLesRacines,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
