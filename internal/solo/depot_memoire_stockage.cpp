/*
 * Tracks, in the memory store, the two files a video can own, its working copy and its thumbnail,
 * each in a lane of its own. A lane goes from empty to reserved to confirmed; a reservation that
 * stays unconfirmed past a limit is listed as expired and can then be confirmed or freed. The
 * writes that follow an earlier read check again, under mem_.Mu, the key the caller saw, so a lane
 * taken over meanwhile is left alone. Keys outlast their lanes in ClesSignees, and ClesQuitteesLe
 * marks when a reservation last put another key in a lane.
 */
#include "internal/solo/depot_stockage.hpp"

#include <algorithm>
#include <mutex>

#include "internal/socle/pages_par_id.hpp"

namespace solo {

namespace {
// Reserved, not yet confirmed, and reserved strictly before `limite`: with a limit of 12:00, 11:59
// has expired and 12:00 has not. True also means that `o` holds a value, which callers rely on
// before reading its key.
bool expire(const std::optional<video::ObjetVideo>& o, video::Instant limite) {
  return o && !o->DeposeLe && o->ReserveLe && *o->ReserveLe < limite;
}

// A reference into the video, so that assigning through it changes the stored lane.
std::optional<video::ObjetVideo>& voieDe(Video& v, Voie voie) { return voie == Voie::Travail ? v.Objet : v.Vignette; }

// A cleared thumbnail gives the automatic ones their chance again, as on PostgreSQL.
void vider(Video& v, Voie voie) {
  voieDe(v, voie).reset();
  if (voie == Voie::Vignette) { v.VignetteOrigine = "auto"; }
}

// As PostgreSQL's trigger does: a key a lane names joins the video's keys for good, so that
// emptying the video reaches it whatever the lane names later.
void noterLesCles(Video& v) {
  // Keys are only added here, not taken away, and each once; callers run this after writing a
  // lane, so that the new key is seen.
  for (const std::optional<video::ObjetVideo>* o : {&v.Objet, &v.Vignette}) {
    if (!*o || (*o)->Cle.empty()) { continue; }
    if (std::find(v.ClesSignees.begin(), v.ClesSignees.end(), (*o)->Cle) == v.ClesSignees.end()) {
      v.ClesSignees.push_back((*o)->Cle);
    }
  }
}

// Whether `arrivee`, confirmed as the working copy of `videoID`, would take the account past its
// tier: the account's other confirmed copies counted with it.
bool horsBorne(const EtatMemoire& mem, const std::string& compteID, const std::string& videoID,
               const video::ObjetVideo& arrivee, const BorneDesCopies& borne) {
  // Starts at 1 for the arriving copy, and the loop leaves out the video itself, so that replacing
  // its own copy is not counted twice.
  int fichiers = 1;
  std::int64_t volume = arrivee.TailleOctets;
  for (const auto& [id, autre] : mem.Videos) {
    // A reservation not yet confirmed weighs nothing here, whatever size it announces.
    if (id == videoID || autre.CompteID != compteID || !autre.Objet || !autre.Objet->DeposeLe) { continue; }
    ++fichiers;
    volume += autre.Objet->TailleOctets;
  }
  // The bounds themselves are allowed: with 3 files permitted, two other copies make 3 and pass,
  // three make 4 and do not.
  return fichiers > borne.Fichiers || volume > borne.VolumeOctets;
}
}  // namespace

std::expected<void, Erreur> StockageMemoire::MajObjetVideo(const Contexte&, const std::string& videoID,
                                                           const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  if (auto v = mem_.Videos.find(videoID); v != mem_.Videos.end()) {
    // An empty `objet` clears the lane, while the keys already noted stay in ClesSignees.
    v->second.Objet = objet;
    noterLesCles(v->second);
  }
  return {};
}

std::expected<void, Erreur> StockageMemoire::MajVignetteVideo(const Contexte&, const std::string& videoID,
                                                              const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return {}; }
  v->second.Vignette = objet;
  noterLesCles(v->second);
  if (!v->second.Vignette) { v->second.VignetteOrigine = "auto"; }
  return {};
}

std::expected<void, Erreur> StockageMemoire::MajVignetteOrigine(const Contexte&, const std::string& videoID,
                                                                std::string_view origine) {
  std::lock_guard verrou(mem_.Mu);
  if (auto v = mem_.Videos.find(videoID); v != mem_.Videos.end()) {
    v->second.VignetteOrigine = video::OrigineValide(origine);
  }
  return {};
}

std::expected<void, Erreur> StockageMemoire::PoserRenoncementVignette(const Contexte&, const std::string& videoID,
                                                                      const std::string& motif) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return {}; }
  // No time is kept: nothing reads when the renunciation was made.
  if (motif.empty()) {
    v->second.VignetteImpossibleMotif.reset();
  } else {
    v->second.VignetteImpossibleMotif = motif;
  }
  return {};
}

std::expected<std::vector<DepotReserve>, Erreur> StockageMemoire::DepotsReserves(const Contexte&,
                                                                                 video::Instant limite) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<DepotReserve> reserves;
  // Read without a test because the ids were built a moment ago under this same lock and with the
  // same limit.
  for (const std::string& id : reservesDansLOrdre(limite)) { reserves.push_back(*reserveDe(id, limite)); }
  return reserves;
}

std::expected<DebutDeListe<DepotReserve>, Erreur> StockageMemoire::DebutDepotsReserves(const Contexte&,
                                                                                       video::Instant limite,
                                                                                       const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return DebutEnMemoire<DepotReserve>(
      reservesDansLOrdre(limite), b, [&](const std::string& id) { return reserveDe(id, limite); },
      SansTexte<DepotReserve>);
}

std::expected<std::vector<DepotReserve>, Erreur> StockageMemoire::DepotsReservesParIDs(
    const Contexte&, video::Instant limite, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Expiry is tested again for each id looked up, so a reservation confirmed or freed since the
  // list was opened gives no record.
  return PageEnMemoire<DepotReserve>(
      ids, b, [&](const std::string& id) { return reserveDe(id, limite); }, SansTexte<DepotReserve>);
}

// One video can give two ids, one per lane, the working copy first; each id names both the video
// and the lane so that reserveDe can find its way back.
std::vector<std::string> StockageMemoire::reservesDansLOrdre(video::Instant limite) const {
  std::vector<std::string> ids;
  for (const auto& [id, v] : mem_.Videos) {
    if (expire(v.Objet, limite)) { ids.push_back(CleDeReserve(id, Voie::Travail)); }
    if (expire(v.Vignette, limite)) { ids.push_back(CleDeReserve(id, Voie::Vignette)); }
  }
  return ids;
}

std::optional<DepotReserve> StockageMemoire::reserveDe(const std::string& id, video::Instant limite) const {
  const auto voie = VoieDeLaCle(id);
  if (!voie) { return std::nullopt; }
  const Video* v = TrouverDans(mem_.Videos, voie->first);
  if (v == nullptr) { return std::nullopt; }
  const std::optional<video::ObjetVideo>& o = voie->second == Voie::Travail ? v->Objet : v->Vignette;
  if (!expire(o, limite)) { return std::nullopt; }
  return DepotReserve{.VideoID = voie->first, .CompteID = v->CompteID, .Objet = *o, .Voie = voie->second, .ID = id};
}

std::expected<bool, Erreur> StockageMemoire::ReserverDepot(const Contexte&, Voie voie, const std::string& compteID,
                                                           const std::string& videoID,
                                                           const video::ObjetVideo& reserve, std::optional<int> borne) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  // True says only that the bound did not refuse: an unknown video gives it too, with nothing
  // written.
  if (v == mem_.Videos.end()) { return true; }
  if (borne) {
    // Reservations older than this no longer hold a place. Were the age one hour, one made at
    // 12:00 would count those made after 11:00.
    const video::Instant ouvertesDepuis = reserve.ReserveLe.value_or(video::Instant{}) - AgeReservationExpiree;
    int tenues = 0;
    for (const auto& [id, autre] : mem_.Videos) {
      // The video's own lane is left out, so reserving it again does not use up a second place.
      if (id == videoID || autre.CompteID != compteID) { continue; }
      const std::optional<video::ObjetVideo>& o = voie == Voie::Travail ? autre.Objet : autre.Vignette;
      if (!o || o->Cle.empty()) { continue; }
      const bool ouverte = !o->DeposeLe && o->ReserveLe && *o->ReserveLe > ouvertesDepuis;
      // In the working lane a confirmed copy keeps its place; in the thumbnail lane only an open
      // reservation does.
      if (ouverte || (voie == Voie::Travail && o->DeposeLe)) { ++tenues; }
    }
    // With a bound of 3, two places held let this one in and three refuse it.
    if (tenues >= *borne) { return false; }
  }
  std::optional<video::ObjetVideo>& enPlace = voieDe(v->second, voie);
  video::ObjetVideo nouveau = reserve;
  // Worked out before the lane is overwritten. A key confirmed once and reserved again keeps the
  // mark through further reservations, as long as the lane stays on that key; another key starts
  // without it.
  nouveau.ArriveAvant = enPlace && enPlace->Cle == reserve.Cle && (enPlace->DeposeLe || enPlace->ArriveAvant);
  // Dates the moment a key is left behind, for ClesQuitteesAvant; reserving the same key again
  // leaves the date alone.
  if (enPlace && !enPlace->Cle.empty() && enPlace->Cle != reserve.Cle) { v->second.ClesQuitteesLe = reserve.ReserveLe; }
  enPlace = nouveau;
  noterLesCles(v->second);
  return true;
}

std::expected<bool, Erreur> StockageMemoire::LibererDepotExpire(const Contexte&, Voie voie, const std::string& videoID,
                                                                const std::string& cle, video::Instant limite) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return false; }
  const std::optional<video::ObjetVideo>& o = voieDe(v->second, voie);
  // The order of the tests matters: expire proves the lane holds a record before its key is read.
  // A lane reserved since under another key is not freed.
  if (!expire(o, limite) || o->Cle != cle) { return false; }
  vider(v->second, voie);
  return true;
}

std::expected<Arrivee, Erreur> StockageMemoire::ConfirmerDepotExpire(const Contexte&, Voie voie,
                                                                     const std::string& compteID,
                                                                     const std::string& videoID, video::Instant limite,
                                                                     const video::ObjetVideo& arrivee,
                                                                     const std::optional<BorneDesCopies>& borne) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return Arrivee::ReservationPerdue; }
  std::optional<video::ObjetVideo>& o = voieDe(v->second, voie);
  if (!expire(o, limite) || o->Cle != arrivee.Cle) { return Arrivee::ReservationPerdue; }
  // Only the working lane is bounded; on a refusal the expired reservation stays in place.
  if (voie == Voie::Travail && borne && horsBorne(mem_, compteID, videoID, arrivee, *borne)) {
    return Arrivee::HorsBorne;
  }
  o = arrivee;
  noterLesCles(v->second);
  return Arrivee::Ecrite;
}

std::expected<std::vector<ClesQuittees>, Erreur> StockageMemoire::ClesQuitteesAvant(const Contexte&,
                                                                                    video::Instant limite) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<ClesQuittees> quittees;
  auto cle = [](const std::optional<video::ObjetVideo>& o) {
    // No record and a record with an empty key give the same answer; OublierClesQuittees
    // normalises alike, so the two can be compared.
    return o && !o->Cle.empty() ? std::optional<std::string>(o->Cle) : std::nullopt;
  };
  for (const auto& [id, v] : mem_.Videos) {
    if (!v.ClesQuitteesLe || *v.ClesQuitteesLe >= limite) { continue; }
    quittees.push_back({.VideoID = id, .CompteID = v.CompteID, .Le = *v.ClesQuitteesLe, .CleObjet = cle(v.Objet),
                        .CleVignette = cle(v.Vignette)});
  }
  return quittees;
}

std::expected<bool, Erreur> StockageMemoire::OublierClesQuittees(const Contexte&, const ClesQuittees& q) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(q.VideoID);
  // A key left after the caller's reading carries its own date, so the old entry no longer clears
  // it; a video without a date fails here too.
  if (v == mem_.Videos.end() || v->second.ClesQuitteesLe != q.Le) { return false; }
  auto cle = [](const std::optional<video::ObjetVideo>& o) {
    return o && !o->Cle.empty() ? std::optional<std::string>(o->Cle) : std::nullopt;
  };
  // Only while the records still name the keys the caller keeps: a key taken since is not one to
  // remove.
  if (cle(v->second.Objet) != q.CleObjet || cle(v->second.Vignette) != q.CleVignette) { return false; }
  v->second.ClesQuitteesLe.reset();
  return true;
}

std::expected<bool, Erreur> StockageMemoire::MajObjetVideoSi(const Contexte&, const std::string& videoID,
                                                             const std::optional<std::string>& cleEnPlace,
                                                             const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return false; }
  const std::optional<video::ObjetVideo>& actuel = v->second.Objet;
  // Without a key in `cleEnPlace` the lane must be empty: the caller states what it saw, even when
  // that was nothing.
  const bool enPlace = cleEnPlace ? (actuel && actuel->Cle == *cleEnPlace) : !actuel;
  if (!enPlace) { return false; }
  v->second.Objet = objet;
  noterLesCles(v->second);
  return true;
}

std::expected<Arrivee, Erreur> StockageMemoire::ConfirmerObjetVideo(const Contexte&, const std::string& compteID,
                                                                    const std::string& videoID,
                                                                    const std::string& cleEnPlace,
                                                                    const video::ObjetVideo& arrivee,
                                                                    const std::optional<BorneDesCopies>& borne) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  // Unlike ConfirmerDepotExpire, the age of the reservation plays no part: the key in place
  // decides.
  if (v == mem_.Videos.end() || !v->second.Objet || v->second.Objet->Cle != cleEnPlace) {
    return Arrivee::ReservationPerdue;
  }
  if (borne && horsBorne(mem_, compteID, videoID, arrivee, *borne)) { return Arrivee::HorsBorne; }
  v->second.Objet = arrivee;
  noterLesCles(v->second);
  return Arrivee::Ecrite;
}

std::expected<std::optional<std::vector<std::string>>, Erreur> StockageMemoire::ClesSigneesDe(
    const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  // An unknown video gives an empty list, not an absent one.
  if (v == mem_.Videos.end()) { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); }
  return std::optional<std::vector<std::string>>(v->second.ClesSignees);
}

// A video of the memory store always keeps its keys: none was recorded before they were.
std::expected<bool, Erreur> StockageMemoire::UneVoieDuCompteReservee(const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  // Noted keys count even after both lanes have been emptied, so clearing them does not turn the
  // answer back to false.
  return std::ranges::any_of(mem_.Videos, [&](const auto& entree) {
    const Video& v = entree.second;
    return v.CompteID == compteID && (!v.ClesSignees.empty() || v.Objet || v.Vignette);
  });
}

}  // namespace solo
