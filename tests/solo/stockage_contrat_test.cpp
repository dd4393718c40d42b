// The storage repository's operations, the same tests on the memory store and on PostgreSQL.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/json.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/solo/stockage.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using video::ObjetVideo;
using ContratStockage = soutien::RacineDepot;

// Exercises how the depot records a video's working copy and thumbnail, from reservation to
// arrival, expiry and deletion, along with the keys these two lanes have named. Tests put a record
// in place, call the operation under study, then read the video or the list of reservations again.
// An ObjetVideo with ReserveLe and no DeposeLe is an open reservation; DeposeLe marks an arrived
// file. Fixed instants are parsed by T, which needs valid RFC 3339 text, while the tests that
// depend on the expiry window start from the current clock.
video::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

// Adds ana's account and helpers that unwrap results. The helpers record a failure without
// stopping the test and hand back an empty value.
class ContratStockageVideos : public ContratStockage {
 protected:
  void SetUp() override {
    ContratStockage::SetUp();
    // The base SetUp may have stopped on a fatal assertion, which only leaves that function; the
    // account must not be created on a depot that was not set up.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr");
  }
  // An empty account means ana. The title and source are the same for each video, so tests tell
  // videos apart by the returned ID.
  std::string Video(const std::string& compte = {}) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte.empty() ? ana : compte, .Titre = "cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  solo::Video Lire(const std::string& id) {
    auto v = depot->VideoParID(ctx, id);
    // Two things can go wrong, the call itself or the absence of the video, and both are reported
    // here. The empty Video returned then has neither copy nor thumbnail.
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : solo::Video{};
  }
  // Sorted because IDs are generated and their order cannot be foreseen; expected lists must be
  // sorted too. A video whose two lanes are both reserved would appear twice.
  std::vector<std::string> Reserves(video::Instant limite) {
    auto r = depot->DepotsReserves(ctx, limite);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    std::vector<std::string> ids;
    // value_or returns a vector by value, and the loop keeps that temporary alive until it ends.
    for (const auto& d : r.value_or(std::vector<solo::DepotReserve>{})) { ids.push_back(d.VideoID); }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::string ana{};
};

TEST_P(ContratStockageVideos, LaCopieDeTravailPasseParSesTroisEtats) {
  const std::string v = Video();
  // First state: a key and a reservation date, with no size and no arrival, which the view calls
  // "attendu".
  const ObjetVideo reserve{
      .Cle = "u/a/v/travail.webm", .TypeContenu = "video/webm", .ReserveLe = T("2026-03-14T09:00:00Z")};
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, reserve));
  solo::Video lue = Lire(v);
  ASSERT_TRUE(lue.Objet);
  EXPECT_EQ(lue.Objet->Cle, "u/a/v/travail.webm");
  EXPECT_EQ(lue.Objet->TypeContenu, "video/webm");
  EXPECT_EQ(lue.Objet->TailleOctets, 0);
  EXPECT_FALSE(lue.Objet->DeposeLe);
  EXPECT_EQ(video::StockageVue(lue).at("etat"), "attendu");

  // The update replaces the whole record. This one has no ReserveLe, so the reservation disappears
  // with the arrival, as the empty list of reservations shows even with a limit in 2030.
  const ObjetVideo arrive{.Cle = reserve.Cle, .TypeContenu = "video/webm", .TailleOctets = 5'000'000'000,
                          .DeposeLe = T("2026-03-14T10:00:00.5Z")};
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, arrive));
  lue = Lire(v);
  ASSERT_TRUE(lue.Objet);
  EXPECT_EQ(lue.Objet->TailleOctets, 5'000'000'000);  // beyond 32 bits
  EXPECT_EQ(lue.Objet->DeposeLe, T("2026-03-14T10:00:00.5Z"));
  EXPECT_TRUE(Reserves(T("2030-01-01T00:00:00Z")).empty());

  // An empty type is stored as none and read back as empty.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, ObjetVideo{.Cle = "k", .ReserveLe = T("2026-03-14T09:00:00Z")}));
  EXPECT_EQ(Lire(v).Objet->TypeContenu, "");

  // Third state: passing nothing removes the record, and the video itself stays.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, std::nullopt));
  EXPECT_FALSE(Lire(v).Objet);
  // An unknown video is no error.
  EXPECT_TRUE(depot->MajObjetVideo(ctx, "00000000-0000-4000-8000-000000000000", arrive));
}

TEST_P(ContratStockageVideos, LaVignetteGardeSonOrigineJusquAuNettoyage) {
  const std::string v = Video();
  // The origin is set before the image arrives, and the arrival below must leave it as "choisie".
  ASSERT_TRUE(depot->MajVignetteOrigine(ctx, v, "choisie"));
  const ObjetVideo arrivee{.Cle = "u/a/v/vignette.jpg", .TypeContenu = "image/jpeg", .TailleOctets = 2048,
                           .DeposeLe = T("2026-03-14T10:00:00Z")};
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, arrivee));
  solo::Video lue = Lire(v);
  ASSERT_TRUE(lue.Vignette);
  EXPECT_EQ(lue.Vignette->Cle, "u/a/v/vignette.jpg");
  EXPECT_EQ(lue.Vignette->TailleOctets, 2048);
  EXPECT_EQ(lue.Vignette->DeposeLe, T("2026-03-14T10:00:00Z"));
  EXPECT_EQ(lue.VignetteOrigine, "choisie");
  EXPECT_EQ(video::EtatVignette(lue), "prete");

  // Removing the thumbnail also puts its origin back to "auto", so a later image does not inherit
  // a choice made for the removed one.
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, std::nullopt));
  lue = Lire(v);
  EXPECT_FALSE(lue.Vignette);
  EXPECT_EQ(lue.VignetteOrigine, "auto");

  // Only the exact "choisie" is kept.
  for (const auto& [brute, stockee] : std::vector<std::pair<std::string, std::string>>{
           {"choisie", "choisie"}, {"Choisie", "auto"}, {"choisie ", "auto"}, {"", "auto"}, {"manuelle", "auto"}}) {
    // "choisie" is put back before each value, so an "auto" read afterwards comes from this row's
    // write and not from the row before.
    ASSERT_TRUE(depot->MajVignetteOrigine(ctx, v, "choisie"));
    ASSERT_TRUE(depot->MajVignetteOrigine(ctx, v, brute));
    EXPECT_EQ(Lire(v).VignetteOrigine, stockee) << brute;
  }
  EXPECT_TRUE(depot->MajVignetteVideo(ctx, "00000000-0000-4000-8000-000000000000", arrivee));
  EXPECT_TRUE(depot->MajVignetteOrigine(ctx, "00000000-0000-4000-8000-000000000000", "choisie"));
}

TEST_P(ContratStockageVideos, UnRenoncementSePoseEtSeLeve) {
  const std::string v = Video();
  // The copy has arrived and there is no thumbnail yet, so the state becomes "attendue" once the
  // renunciation is lifted.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, ObjetVideo{.Cle = "k", .TypeContenu = "video/mp4", .TailleOctets = 1,
                                                      .DeposeLe = T("2026-03-14T10:00:00Z")}));
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, v, "codec illisible"));
  solo::Video lue = Lire(v);
  EXPECT_EQ(lue.VignetteImpossibleMotif, "codec illisible");
  EXPECT_EQ(video::EtatVignette(lue), "impossible");
  // The date that goes with the motive is checked in the table itself, on PostgreSQL alone: it is
  // set with the motive and goes back to NULL when an empty motive lifts it.
  if (SurPg()) {
    EXPECT_FALSE(Sql("SELECT vignette_impossible_le IS NULL FROM video WHERE id = $1::uuid", v)[0].Booleen(0));
  }
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, v, ""));
  lue = Lire(v);
  // Passes for an absent motive and for an empty one, since both mean that nothing prevents a
  // thumbnail.
  EXPECT_FALSE(lue.VignetteImpossibleMotif && !lue.VignetteImpossibleMotif->empty());
  EXPECT_EQ(video::EtatVignette(lue), "attendue");
  if (SurPg()) {
    EXPECT_TRUE(Sql("SELECT vignette_impossible_le IS NULL FROM video WHERE id = $1::uuid", v)[0].Booleen(0));
  }
  EXPECT_TRUE(depot->PoserRenoncementVignette(ctx, "00000000-0000-4000-8000-000000000000", "x"));
}

TEST_P(ContratStockageVideos, NeSontReservesQueLesCopiesSigneesAvantLaLimiteEtJamaisArrivees) {
  const auto limite = T("2026-03-14T10:00:00Z");
  // One video for each case: reserved one second before the limit, exactly at it, already arrived,
  // thumbnail reserved, and a record without any date. The first and the fourth are expected in
  // the list, which makes the comparison with the limit a strict one.
  const std::string ancienne = Video(), recente = Video(), arrivee = Video(), vignette = Video(), sansDate = Video();
  ASSERT_TRUE(depot->MajObjetVideo(ctx, ancienne, ObjetVideo{.Cle = "u/a/1/travail.mp4", .TypeContenu = "video/mp4",
                                                             .ReserveLe = limite - 1s}));
  ASSERT_TRUE(depot->MajObjetVideo(ctx, recente, ObjetVideo{.Cle = "u/a/2/travail.mp4", .TypeContenu = "video/mp4",
                                                            .ReserveLe = limite}));
  // Both dates are set and both are old, so it is the arrival alone that can keep this copy out of
  // the list.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, arrivee, ObjetVideo{.Cle = "u/a/3/travail.mp4", .TypeContenu = "video/mp4",
                                                            .TailleOctets = 3, .DeposeLe = limite - 48h,
                                                            .ReserveLe = limite - 48h}));
  ASSERT_TRUE(depot->MajObjetVideo(ctx, sansDate, ObjetVideo{.Cle = "u/a/5/travail.mp4", .TypeContenu = "video/mp4"}));
  ASSERT_TRUE(depot->MajVignetteVideo(
      ctx, vignette, ObjetVideo{.Cle = "u/a/4/vignette.jpg", .TypeContenu = "image/jpeg", .ReserveLe = limite - 48h}));

  auto r = depot->DepotsReserves(ctx, limite);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 2u);
  // Sorted by lane because the order by video depends on generated IDs. The working copy then
  // comes first and the thumbnail second.
  std::sort(r->begin(), r->end(), [](const auto& a, const auto& b) { return a.Voie < b.Voie; });
  EXPECT_EQ((*r)[0].VideoID, ancienne);
  EXPECT_EQ((*r)[0].CompteID, ana);
  EXPECT_EQ((*r)[0].Objet.Cle, "u/a/1/travail.mp4");
  EXPECT_EQ((*r)[0].Objet.ReserveLe, limite - 1s);
  EXPECT_EQ((*r)[0].Objet.TypeContenu, "video/mp4");
  EXPECT_EQ((*r)[0].Voie, solo::Voie::Travail);
  // A thumbnail reserved and never confirmed expires like a working copy.
  EXPECT_EQ((*r)[1].VideoID, vignette);
  EXPECT_EQ((*r)[1].Objet.Cle, "u/a/4/vignette.jpg");
  EXPECT_EQ((*r)[1].Objet.ReserveLe, limite - 48h);
  EXPECT_EQ((*r)[1].Voie, solo::Voie::Vignette);

  std::vector<std::string> attendues{ancienne, recente, vignette};
  std::sort(attendues.begin(), attendues.end());
  // One second later the copy reserved exactly at the first limit is included as well. The arrived
  // copy and the undated record stay out whatever the limit.
  EXPECT_EQ(Reserves(limite + 1s), attendues);
}

// By video, the working copy before the thumbnail, on both stores; read a page at a time the list is
// the whole read's, less a reservation cleared between two pages, and without one made meanwhile.
TEST_P(ContratStockageVideos, LesReservationsEnPagesSontCellesDeLaLectureEntiere) {
  const auto limite = T("2026-03-14T10:00:00Z");
  // The key contains the video's ID, so keys differ between videos, and the two file names
  // separate the lanes. The date is one hour before the limit, so each reservation is expired.
  const auto reserver = [&](const std::string& v, bool vignette) {
    const ObjetVideo o{.Cle = "u/a/" + v + (vignette ? "/vignette.jpg" : "/travail.mp4"), .ReserveLe = limite - 1h};
    ASSERT_TRUE(vignette ? depot->MajVignetteVideo(ctx, v, o) : depot->MajObjetVideo(ctx, v, o));
  };
  // Five working copies, plus thumbnails for i at 0, 2 and 4, make the eight reservations expected
  // below.
  for (int i = 0; i < 5; ++i) {
    const std::string v = Video();
    reserver(v, false);
    if (i % 2 == 0) { reserver(v, true); }
  }
  const std::vector<solo::DepotReserve> entiere = depot->DepotsReserves(ctx, limite).value();
  ASSERT_EQ(entiere.size(), 8u);
  for (std::size_t i = 0; i < entiere.size(); ++i) {
    // One video can hold two reservations, so the ID of an entry is built from the video and the
    // lane together; the video alone would not tell them apart.
    EXPECT_EQ(entiere[i].ID, solo::CleDeReserve(entiere[i].VideoID, entiere[i].Voie));
    if (i > 0) {
      // The comparison is strict, so it checks the order by video and lane and also that no pair
      // comes twice.
      EXPECT_LT(std::pair(entiere[i - 1].VideoID, entiere[i - 1].Voie), std::pair(entiere[i].VideoID, entiere[i].Voie));
    }
  }
  const std::vector<std::string> avant = soutien::IDsDe(entiere);
  // Reads the same list in small pages and returns its IDs, running entre between pages. With an
  // empty entre the result must equal the whole read, order included.
  const auto enPages = [&](const std::function<void()>& entre) {
    return soutien::IDsDesPages(
        ListeDuDepot(*depot, limite, &solo::DepotStockage::DebutDepotsReserves,
                     &solo::DepotStockage::DepotsReservesParIDs, &solo::DepotReserve::ID, soutien::kPagesDeDeux),
        ctx, entre);
  };
  EXPECT_EQ(enPages([] {}), avant);
  // With pages of two, entry 3 is on the second page, so it is cleared before its turn to be read
  // and has to be missing from the result.
  const solo::DepotReserve& liberee = entiere[3];
  EXPECT_EQ(
      enPages([&] {
        ASSERT_TRUE(depot->LibererDepotExpire(ctx, liberee.Voie, liberee.VideoID, liberee.Objet.Cle, limite).value());
        // The new video's ID may sort anywhere, even after the current page, and its reservation
        // must still not show up in the reading under way.
        reserver(Video(), false);
      }),
      soutien::Sans(avant, liberee.ID));
  // One reservation was cleared and one added, so the store holds eight again: both writes took
  // effect, though the paged reading showed just the first.
  EXPECT_EQ(depot->DepotsReserves(ctx, limite).value().size(), avant.size());
}

TEST_P(ContratStockageVideos, LaLiberationNEcritQueSurUneReservationToujoursExpiree) {
  const auto limite = T("2026-03-14T10:00:00Z");
  const ObjetVideo reserve{.Cle = "u/a/1/travail.mp4", .TypeContenu = "video/mp4", .ReserveLe = limite - 1h};
  const ObjetVideo arrive{.Cle = reserve.Cle, .TypeContenu = "video/mp4", .TailleOctets = 3, .DeposeLe = limite};
  const std::string v = Video();
  struct Cas {
    const char* quoi;
    std::optional<ObjetVideo> avant;
    std::string cle;
    bool libere;
  };
  // Each row is what the record has become by the time the purge acts on the key it had read. In
  // the fourth row the reservation is expired too, but under another key, so key and date must
  // both match.
  const std::vector<Cas> cas{
      {"expirée", reserve, reserve.Cle, true},
      {"confirmée entre-temps", arrive, reserve.Cle, false},
      {"redemandée entre-temps", ObjetVideo{.Cle = reserve.Cle, .TypeContenu = "video/mp4", .ReserveLe = limite + 1h},
       reserve.Cle, false},
      {"redemandée sous un autre type", ObjetVideo{.Cle = "u/a/1/travail.webm", .TypeContenu = "video/webm",
                                                   .ReserveLe = limite - 1h}, reserve.Cle, false},
      {"retirée entre-temps", std::nullopt, reserve.Cle, false},
  };
  for (const Cas& c : cas) {
    // The whole record is overwritten, or removed for the last row, so one video can serve all
    // rows whatever the previous one left.
    ASSERT_TRUE(depot->MajObjetVideo(ctx, v, c.avant));
    // c.cle is the key seen when the list was read, not necessarily the one now in place. A
    // reservation that has changed is reported as false, not as an error.
    auto l = depot->LibererDepotExpire(ctx, solo::Voie::Travail, v, c.cle, limite);
    ASSERT_TRUE(l) << l.error().Message();
    EXPECT_EQ(*l, c.libere) << c.quoi;
    solo::Video lue = Lire(v);
    if (c.libere) {
      EXPECT_FALSE(lue.Objet) << c.quoi;
    } else {
      // After a refusal the record must be just as it was put: present or absent as before, and
      // under the same key.
      EXPECT_EQ(lue.Objet.has_value(), c.avant.has_value()) << c.quoi;
      if (lue.Objet) { EXPECT_EQ(lue.Objet->Cle, c.avant->Cle) << c.quoi; }
    }
  }
  // An unknown video has nothing to free and gives false as well, without an error.
  EXPECT_FALSE(
      depot->LibererDepotExpire(ctx, solo::Voie::Travail, "00000000-0000-4000-8000-000000000000", reserve.Cle, limite)
          .value());
}

// MajObjetVideoSi takes the key the caller last saw, or nothing for "no copy in place", and writes
// if the record still agrees. The answer says whether it wrote, so a caller can tell that another
// write came first.
TEST_P(ContratStockageVideos, LEcritureConditionnelleNEcritQueSurLaCleVue) {
  const std::string v = Video();
  const ObjetVideo reserve{
      .Cle = "u/a/1/travail.mp4", .TypeContenu = "video/mp4", .ReserveLe = T("2026-03-14T09:00:00Z")};
  const ObjetVideo arrive{.Cle = reserve.Cle, .TypeContenu = "video/mp4", .TailleOctets = 3,
                          .DeposeLe = T("2026-03-14T10:00:00Z")};
  // While there is no working copy, only the "none in place" write lands.
  EXPECT_FALSE(depot->MajObjetVideoSi(ctx, v, reserve.Cle, arrive).value());
  EXPECT_FALSE(Lire(v).Objet);
  EXPECT_TRUE(depot->MajObjetVideoSi(ctx, v, std::nullopt, reserve).value());
  EXPECT_EQ(Lire(v).Objet->Cle, reserve.Cle);
  // This write succeeded when the lane was empty; now that a copy is in place, the same condition
  // refuses it.
  EXPECT_FALSE(depot->MajObjetVideoSi(ctx, v, std::nullopt, arrive).value());
  EXPECT_FALSE(depot->MajObjetVideoSi(ctx, v, std::string("u/a/1/travail.webm"), arrive).value());
  // No arrival date, so neither refused write changed the reservation, not even in part.
  EXPECT_FALSE(Lire(v).Objet->DeposeLe);
  EXPECT_TRUE(depot->MajObjetVideoSi(ctx, v, reserve.Cle, arrive).value());
  EXPECT_EQ(Lire(v).Objet->DeposeLe, arrive.DeposeLe);
  // The record went from reserved to arrived since that key was seen, yet the write lands: the
  // comparison is on the key and not on the state.
  EXPECT_TRUE(depot->MajObjetVideoSi(ctx, v, reserve.Cle, std::nullopt).value());
  EXPECT_FALSE(Lire(v).Objet);
  // An unknown video has no copy either, but there is no row to write, so the answer is false.
  EXPECT_FALSE(depot->MajObjetVideoSi(ctx, "00000000-0000-4000-8000-000000000000", std::nullopt, arrive).value());
}

// A reservation remembers that a copy had arrived at its key, so that its expiry does not remove
// those bytes, and dates the move when its key changes, so that the key left is removed later.
TEST_P(ContratStockageVideos, UneReservationSeSouvientDeLaCopieArriveeEtDateLaCleQuittee) {
  const auto t = T("2026-03-14T10:00:00Z");
  // The keys are left out here because they contain the video's ID, which exists once the loop has
  // created the video.
  const ObjetVideo arrive{.TypeContenu = "video/mp4", .TailleOctets = 3, .DeposeLe = t - 2h};
  const ObjetVideo reserve{.TypeContenu = "video/mp4", .ReserveLe = t - 1h};
  struct Cas {
    const char* quoi;
    std::optional<ObjetVideo> avant;
    std::string extension;  // of the new key; the one before is ".mp4"
    // Whether the new reservation must remember that a copy had arrived at its own key.
    bool arriveAvant;
    // Whether the change must leave a dated trace of the key that was given up.
    bool quittee;
  };
  const std::vector<Cas> cas{
      {"sur la copie arrivée, même clé", arrive, ".mp4", true, false},
      {"sur une redemande de la copie arrivée",
       ObjetVideo{.TypeContenu = "video/mp4", .ReserveLe = t - 1h, .ArriveAvant = true}, ".mp4", true, false},
      {"sur une réservation jamais arrivée", reserve, ".mp4", false, false},
      {"sur la copie arrivée, autre clé", arrive, ".webm", false, true},
      {"sur rien", std::nullopt, ".mp4", false, false},
  };
  // Taken by value because the loop completes the row with keys made from the new video's ID.
  for (Cas c : cas) {
    const std::string v = Video();
    const std::string mp4 = "u/a/" + v + "/travail.mp4";
    // From here on extension holds the whole new key, no longer just the ending.
    c.extension = "u/a/" + v + "/travail" + c.extension;
    if (c.avant) { c.avant->Cle = mp4; }
    ASSERT_TRUE(depot->MajObjetVideo(ctx, v, c.avant));
    const std::string& cle = c.extension;
    const ObjetVideo nouvelle{.Cle = cle, .TypeContenu = "video/mp4", .ReserveLe = t};
    // Without a bound the reservation cannot be refused for its count, so the row tests only what
    // is remembered.
    ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, nouvelle, std::nullopt).value()) << c.quoi;
    // The list keeps what is strictly before the limit, and this reservation is dated t, so the
    // limit is one second later.
    auto r = depot->DepotsReserves(ctx, t + 1s).value();
    auto d = std::find_if(r.begin(), r.end(), [&](const solo::DepotReserve& x) { return x.VideoID == v; });
    ASSERT_NE(d, r.end()) << c.quoi;
    EXPECT_EQ(d->Objet.Cle, cle) << c.quoi;
    // Asking again at ".mp4" after an arrival gives true, and a second request carries that on
    // from the first. Moving to ".webm" gives false, since nothing had arrived at the new key.
    EXPECT_EQ(d->Objet.ArriveAvant, c.arriveAvant) << c.quoi;
    // The reservation replaces the record, so even a copy that had arrived no longer reads as
    // present.
    EXPECT_FALSE(Lire(v).Objet->DeposeLe) << c.quoi;
    auto q = depot->ClesQuitteesAvant(ctx, t + 1s).value();
    auto dq = std::find_if(q.begin(), q.end(), [&](const solo::ClesQuittees& x) { return x.VideoID == v; });
    EXPECT_EQ(dq != q.end(), c.quittee) << c.quoi;
    if (dq == q.end()) { continue; }
    // The move carries the date of the new reservation, t, and the comparison is strict: it is
    // listed with a limit of t + 1s and not with t itself.
    EXPECT_EQ(dq->Le, t);
    EXPECT_EQ(dq->CleObjet, cle);
    const auto avant = depot->ClesQuitteesAvant(ctx, t).value();
    EXPECT_TRUE(std::none_of(avant.begin(), avant.end(), [&](const auto& x) { return x.VideoID == v; }));
    // Forgotten only while the records name the keys read.
    solo::ClesQuittees autre = *dq;
    // Stands for a reading that no longer matches: it names the ".mp4" key while the record names
    // ".webm", so nothing is forgotten. The exact reading then succeeds once, and a repeat finds
    // nothing left.
    autre.CleObjet = mp4;
    EXPECT_FALSE(depot->OublierClesQuittees(ctx, autre).value());
    EXPECT_TRUE(depot->OublierClesQuittees(ctx, *dq).value());
    EXPECT_FALSE(depot->OublierClesQuittees(ctx, *dq).value());
  }
}

// The count and the write in one step: past the bound nothing is written. A copy counts arrived or
// reserved within the expiry window; a thumbnail only reserved within it; the video's own never.
TEST_P(ContratStockageVideos, UneReservationNePasseJamaisSaBorne) {
  // Dates are set from the current time because the expiry window matters here: a reservation 23
  // hours old is still open, one 25 hours old is not.
  const auto t = AuMicroseconde(std::chrono::system_clock::now());
  const std::string arrivee = Video(), ouverte = Video(), expiree = Video(), v = Video();
  ASSERT_TRUE(depot->MajObjetVideo(ctx, arrivee, ObjetVideo{.Cle = "u/a/1/travail.mp4", .TypeContenu = "video/mp4",
                                                            .TailleOctets = 3, .DeposeLe = t - 48h}));
  ASSERT_TRUE(depot->MajObjetVideo(ctx, ouverte, ObjetVideo{.Cle = "u/a/2/travail.mp4", .TypeContenu = "video/mp4",
                                                            .ReserveLe = t - 23h}));
  ASSERT_TRUE(depot->MajObjetVideo(ctx, expiree, ObjetVideo{.Cle = "u/a/3/travail.mp4", .TypeContenu = "video/mp4",
                                                            .ReserveLe = t - 25h}));
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, arrivee, ObjetVideo{.Cle = "u/a/1/vignette.jpg", .TypeContenu = "image/jpeg",
                                                               .TailleOctets = 3, .DeposeLe = t - 48h}));
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, ouverte, ObjetVideo{.Cle = "u/a/2/vignette.jpg", .TypeContenu = "image/jpeg",
                                                               .ReserveLe = t - 23h}));
  const ObjetVideo copie{.Cle = "u/a/4/travail.mp4", .TypeContenu = "video/mp4", .ReserveLe = t};
  const ObjetVideo image{.Cle = "u/a/4/vignette.jpg", .TypeContenu = "image/jpeg", .ReserveLe = t};
  // The arrived copy and the open reservation already make two, the expired one not counting. A
  // bound of 2 therefore leaves no room and a bound of 3 lets this one in.
  EXPECT_FALSE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, copie, 2).value());
  EXPECT_FALSE(Lire(v).Objet);
  EXPECT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, copie, 3).value());
  EXPECT_EQ(Lire(v).Objet->Cle, copie.Cle);
  // Its own reservation asked for again does not count against it.
  EXPECT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, copie, 3).value());
  // For thumbnails only the open reservation counts, as the arrived one does not: 1 is already the
  // bound, and 2 leaves one place.
  EXPECT_FALSE(depot->ReserverDepot(ctx, solo::Voie::Vignette, ana, v, image, 1).value());
  EXPECT_FALSE(Lire(v).Vignette);
  EXPECT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Vignette, ana, v, image, 2).value());
  EXPECT_EQ(Lire(v).Vignette->Cle, image.Cle);
  // Another account's count is its own.
  const std::string bea = NouveauCompte("bea@exemple.fr");
  const std::string sienne = Video(bea);
  // A bound of 1 is enough, since bea has nothing counted yet while ana's videos already fill
  // three places.
  EXPECT_TRUE(depot
                  ->ReserverDepot(ctx, solo::Voie::Travail, bea, sienne,
                                  ObjetVideo{.Cle = "u/b/1/travail.mp4", .TypeContenu = "video/mp4", .ReserveLe = t}, 1)
                  .value());
}

// The purge's confirmation of what an expired reservation's key holds writes only while it is
// still that expired reservation, and within the tier's bound for a working copy.
TEST_P(ContratStockageVideos, LaConfirmationDUneReservationExpireeNEcritQueSurElle) {
  const auto limite = T("2026-03-14T10:00:00Z");
  // An expired reservation over a copy that had arrived earlier at the same key, the situation in
  // which the purge confirms the file instead of removing it.
  const ObjetVideo expiree{.TypeContenu = "video/mp4", .ReserveLe = limite - 1h, .ArriveAvant = true};
  const ObjetVideo arrivee{.TypeContenu = "video/mp4", .TailleOctets = 7, .DeposeLe = limite + 1h};
  struct Cas {
    const char* quoi;
    ObjetVideo avant;
    std::optional<solo::BorneDesCopies> borne;
    solo::Arrivee attendue;
  };
  // The file weighs 7 bytes: it fits the volume of 100 and exceeds that of 6. The two middle rows
  // have no bound, so their refusal comes from the record alone.
  const std::vector<Cas> cas{
      {"expirée", expiree, solo::BorneDesCopies{.Fichiers = 3, .VolumeOctets = 100}, solo::Arrivee::Ecrite},
      {"redemandée entre-temps", ObjetVideo{.TypeContenu = "video/mp4", .ReserveLe = limite + 1h}, std::nullopt,
       solo::Arrivee::ReservationPerdue},
      {"confirmée entre-temps", arrivee, std::nullopt, solo::Arrivee::ReservationPerdue},
      {"hors borne", expiree, solo::BorneDesCopies{.Fichiers = 3, .VolumeOctets = 6}, solo::Arrivee::HorsBorne},
  };
  for (Cas c : cas) {
    const std::string v = Video();
    c.avant.Cle = "u/a/" + v + "/travail.mp4";
    // Copied because the arrival is shared by all rows and its key must be the one of this row's
    // video.
    ObjetVideo arrive = arrivee;
    arrive.Cle = c.avant.Cle;
    ASSERT_TRUE(depot->MajObjetVideo(ctx, v, c.avant));
    auto r = depot->ConfirmerDepotExpire(ctx, solo::Voie::Travail, ana, v, limite, arrive, c.borne);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.attendue) << c.quoi;
    const solo::Video lue = Lire(v);
    // An arrival date is expected if the confirmation wrote it or if the record already had one.
    // For the renewed reservation and the file beyond the bound it must stay absent.
    EXPECT_EQ(lue.Objet->DeposeLe.has_value(), c.attendue == solo::Arrivee::Ecrite || c.avant.DeposeLe) << c.quoi;
    if (c.attendue == solo::Arrivee::Ecrite) { EXPECT_EQ(lue.Objet->TailleOctets, 7) << c.quoi; }
  }
  // A thumbnail likewise, without a tier.
  const std::string v = Video();
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, ObjetVideo{.Cle = "u/a/9/vignette.jpg", .TypeContenu = "image/jpeg",
                                                         .ReserveLe = limite - 1h, .ArriveAvant = true}));
  ASSERT_EQ(depot->ConfirmerDepotExpire(ctx, solo::Voie::Vignette, ana, v, limite,
                                        ObjetVideo{.Cle = "u/a/9/vignette.jpg", .TypeContenu = "image/jpeg",
                                                   .TailleOctets = 5, .DeposeLe = limite},
                                        std::nullopt)
                .value(),
            solo::Arrivee::Ecrite);
  EXPECT_EQ(Lire(v).Vignette->TailleOctets, 5);
  EXPECT_TRUE(Lire(v).Vignette->DeposeLe);
}

// Every key a lane named stays known for the video's life, whichever write named it and whatever
// the lanes name afterwards: an address signed for it may have written there.
TEST_P(ContratStockageVideos, LesClesNommeesRestentConnuesJusquALaSuppression) {
  const std::string v = Video(), autre = Video();
  auto signees = [&](const std::string& id) { return depot->ClesSigneesDe(ctx, id).value(); };
  // A new video has a known, empty list. That differs from the absent list checked at the end,
  // which means that the keys are not known.
  EXPECT_EQ(signees(v), std::vector<std::string>{});
  const video::Instant t = AuMicroseconde(std::chrono::system_clock::now());
  const ObjetVideo mp4{.Cle = "u/a/v/travail.mp4", .TypeContenu = "video/mp4", .ReserveLe = t};
  ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, mp4, std::nullopt));
  // The same key is reserved twice, and the list below holds it once.
  ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v, mp4, std::nullopt));
  ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Travail, ana, v,
                                   {.Cle = "u/a/v/travail.webm", .TypeContenu = "video/webm", .ReserveLe = t},
                                   std::nullopt));
  ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Vignette, ana, v,
                                   {.Cle = "u/a/v/vignette.jpg", .TypeContenu = "image/jpeg", .ReserveLe = t},
                                   std::nullopt));
  // This key arrives by a plain update with no date at all, not through ReserverDepot, and must be
  // remembered too.
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, ObjetVideo{.Cle = "u/a/v/vignette.webp", .TypeContenu = "image/webp"}));
  // Both lanes are emptied before the check, so the four keys cannot come from the records still
  // in place.
  ASSERT_TRUE(depot->MajObjetVideo(ctx, v, std::nullopt));
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, std::nullopt));
  // The comparison includes the order, which for these keys is both alphabetical and the order in
  // which they were named.
  EXPECT_EQ(signees(v), (std::vector<std::string>{"u/a/v/travail.mp4", "u/a/v/travail.webm", "u/a/v/vignette.jpg",
                                                  "u/a/v/vignette.webp"}));
  EXPECT_EQ(signees(autre), std::vector<std::string>{});
  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));
  // After the deletion the list is known and empty, as for a new video; asking for it is no error.
  EXPECT_EQ(signees(v), std::vector<std::string>{});
  if (SurPg()) {
    // A row recorded before the keys were kept says so, and a write does not make it look complete.
    Sql("UPDATE video SET cles_signees = NULL WHERE id = $1::uuid", autre);
    ASSERT_TRUE(depot->MajObjetVideo(ctx, autre, mp4));
    // Adding the new key to an unknown list would give a list of one that hides the earlier keys,
    // so the answer stays absent.
    EXPECT_EQ(depot->ClesSigneesDe(ctx, autre).value(), std::nullopt);
  }
}

// An account's lanes count as reserved from their first key on, whatever they name afterwards; a
// video recorded before its keys were kept counts too, since what it held is not known.
TEST_P(ContratStockageVideos, UneVoieReserveeResteConnueDuCompte) {
  const std::string bea = NouveauCompte("bea@exemple.fr");
  auto reservee = [&](const std::string& compte) { return depot->UneVoieDuCompteReservee(ctx, compte).value(); };
  EXPECT_FALSE(reservee(ana));
  const std::string v = Video();
  Video(bea);
  // Two videos now exist, one in each account, and a video alone reserves nothing: a key has to be
  // named first.
  EXPECT_FALSE(reservee(ana));
  const video::Instant t = AuMicroseconde(std::chrono::system_clock::now());
  ASSERT_TRUE(depot->ReserverDepot(ctx, solo::Voie::Vignette, ana, v,
                                   {.Cle = "u/a/v/vignette.jpg", .TypeContenu = "image/jpeg", .ReserveLe = t},
                                   std::nullopt));
  EXPECT_TRUE(reservee(ana));
  // The lane is emptied, yet the answer stays true for ana. It is still false for bea, as each
  // account is judged on its own videos.
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v, std::nullopt));
  EXPECT_TRUE(reservee(ana));
  EXPECT_FALSE(reservee(bea));
  if (SurPg()) {
    // bea's video named no key, so turning its list to NULL is the one change that moves her
    // answer from false to true.
    Sql("UPDATE video SET cles_signees = NULL WHERE compte_id = $1::uuid", bea);
    EXPECT_TRUE(reservee(bea));
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratStockageVideos, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
