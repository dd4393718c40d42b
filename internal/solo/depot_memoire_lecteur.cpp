/*
 * Stores videos and their markers in memory and serves them singly, as lists or by pages. A write
 * prepares the new value aside, checks it under mem_.Mu, and only then changes the map, so a
 * refusal leaves the old record in place. The checks cover the device reference, the count
 * ceilings and the account's text total, which is charged by the difference between new and old.
 * Full lists and marker sets are copied under the lock and sorted after it is released.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/parcours.hpp"

namespace solo {

namespace {

// The unique index of PostgreSQL on (account, device reference), kept here too so that both
// stores refuse the same writes.
bool refLocalePrise(const EtatMemoire& mem, const Video& v) {
  // Videos without a device reference never conflict with one another.
  if (v.RefLocale.empty()) { return false; }
  for (const auto& [id, autre] : mem.Videos) {
    // Skipping the video's own id lets MajVideo save it again with an unchanged reference. The
    // same reference under another account is allowed.
    if (id != v.ID && autre.CompteID == v.CompteID && autre.RefLocale == v.RefLocale) { return true; }
  }
  return false;
}

const Erreur kRefLocalePrise("une autre vidéo du compte porte déjà cette ref_locale");

// Oldest first, the id settling equal instants, so repeated reads give the same order.
void parCreation(std::vector<Video>& videos) {
  std::sort(videos.begin(), videos.end(),
            [](const Video& a, const Video& b) { return a.CreeLe != b.CreeLe ? a.CreeLe < b.CreeLe : a.ID < b.ID; });
}

}  // namespace

std::expected<Video, Erreur> CarnetsMemoire::CreerVideo(const Contexte&, const Video& v) {
  // Only what the insert of PostgreSQL writes: everything else starts at the row's defaults.
  Video stockee = v;
  // An id sent by the caller is replaced, so a creation can't overwrite an existing video.
  stockee.ID = NouvelUUID();
  stockee.Objet.reset();
  stockee.Vignette.reset();
  stockee.ClesSignees.clear();
  stockee.ClesQuitteesLe.reset();
  stockee.VignetteOrigine = "auto";
  stockee.VignetteImpossibleMotif.reset();
  stockee.Moderation = "neutre";
  stockee.ZonePrise.reset();
  // Derived from the other date fields, so it is computed after the resets above and not taken
  // from the caller.
  stockee.DatePrise = datePriseEffective(stockee);
  std::lock_guard verrou(mem_.Mu);
  // The checks and the insertion share one hold of the lock; otherwise two creations with the same
  // reference could both pass.
  if (refLocalePrise(mem_, stockee)) { return std::unexpected(kRefLocalePrise); }
  if (auto ok = DansLePlafond(mem_.Plafonds.Videos, NombreDuCompte(mem_.Videos, v.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  // Placed after the other checks because success changes the total: a later refusal would leave
  // text charged for a video that was never stored.
  if (auto ok = mem_.Textes.Ajuster(v.CompteID, TexteDe(stockee)); !ok) { return std::unexpected(ok.error()); }
  stockee.CreeLe = mem_.Horloge ? mem_.Horloge() : std::chrono::system_clock::now();
  mem_.Videos.emplace(stockee.ID, stockee);
  return stockee;
}

// Copies only the fields listed below; the account, the stored object and the rest stay as they
// were. An unknown id is a success that changes nothing.
std::expected<void, Erreur> CarnetsMemoire::MajVideo(const Contexte&, const Video& v) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(v.ID);
  if (it == mem_.Videos.end()) { return {}; }
  Video maj = it->second;  // changed aside, so a refusal leaves the record whole
  maj.Titre = v.Titre;
  maj.Danse = v.Danse;
  maj.RefLocale = v.RefLocale;
  maj.DatePriseDeduite = v.DatePriseDeduite;
  maj.DatePriseSource = v.DatePriseSource;
  maj.DatePriseSaisie = v.DatePriseSaisie;
  // A missing dimension leaves the known one in place, and width and height are handled
  // separately. A client that sends neither doesn't erase what MajDimensions recorded.
  if (v.LargeurPx) { maj.LargeurPx = v.LargeurPx; }
  if (v.HauteurPx) { maj.HauteurPx = v.HauteurPx; }
  // Recomputed once the fields it depends on have changed, or the old effective date would remain.
  maj.DatePrise = datePriseEffective(maj);
  if (refLocalePrise(mem_, maj)) { return std::unexpected(kRefLocalePrise); }
  // A title growing from 8 to 12 units adds 4 to the total. The stored record must still hold the
  // old text here, so it is replaced only on the next step.
  if (auto ok = mem_.Textes.Ajuster(maj.CompteID, TexteDe(maj) - TexteDe(it->second)); !ok) { return ok; }
  it->second = std::move(maj);
  return {};
}

namespace {

// By time, ties in stored order.
void trierMarqueurs(std::vector<Marqueur>& lus) {
  std::stable_sort(lus.begin(), lus.end(), [](const Marqueur& a, const Marqueur& b) { return a.T < b.T; });
}

}  // namespace

std::expected<std::vector<Marqueur>, Erreur> CarnetsMemoire::MarqueursDeVideo(const Contexte&,
                                                                             const std::string& videoID) {
  std::vector<Marqueur> lus;
  {
    std::lock_guard verrou(mem_.Mu);
    auto it = mem_.Marqueurs.find(videoID);
    if (it != mem_.Marqueurs.end()) { lus = it->second; }
  }
  // The stored set stays in the order it was given; only this copy is sorted.
  trierMarqueurs(lus);
  return lus;
}

// Swaps the whole set of a video's markers; an empty list clears it.
std::expected<void, Erreur> CarnetsMemoire::RemplacerMarqueurs(const Contexte&, const std::string& videoID,
                                                               const std::vector<Marqueur>& marqueurs) {
  // The existing count is given as 0 because the new set replaces the old one: with 50 markers
  // stored and 60 sent, 60 is the number tested.
  if (auto ok = DansLePlafond(mem_.Plafonds.MarqueursParVideo, 0, std::ssize(marqueurs)); !ok) {
    return std::unexpected(ok.error());
  }
  std::vector<Marqueur> nouveaux(marqueurs);  // built aside: a throw midway leaves the old set, as a rollback does
  for (Marqueur& m : nouveaux) {
    // Ids are renewed at each replacement, so a marker id from an earlier read doesn't survive it.
    m.ID = NouvelUUID();
    m.VideoID = videoID;
  }
  std::lock_guard verrou(mem_.Mu);
  // As the foreign key does: markers of a video deleted meanwhile would never go away.
  auto video = mem_.Videos.find(videoID);
  if (video == mem_.Videos.end()) { return std::unexpected(Erreur("marqueurs d'une vidéo absente")); }
  // A video with no markers yet gets an empty list here, which makes the old text count for
  // nothing in the difference.
  std::vector<Marqueur>& anciens = mem_.Marqueurs[videoID];
  if (auto ok = mem_.Textes.Ajuster(video->second.CompteID, TexteDe(nouveaux) - TexteDe(anciens)); !ok) { return ok; }
  // Reached only once the text total has accepted the change, so a refusal keeps the old markers.
  anciens = std::move(nouveaux);
  return {};
}

std::expected<std::optional<Video>, Erreur> CarnetsMemoire::VideoParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(id);
  if (it == mem_.Videos.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::optional<VideoEtMarqueurs>, Erreur> CarnetsMemoire::VideoAvecMarqueurs(const Contexte&,
                                                                                         const std::string& id) {
  VideoEtMarqueurs lue;
  {
    // The video and its markers are read under the same hold, so the pair can't mix states from
    // before and after a write. Two separate calls would not give that.
    std::lock_guard verrou(mem_.Mu);
    auto v = mem_.Videos.find(id);
    if (v == mem_.Videos.end()) { return std::nullopt; }
    lue.V = v->second;
    if (auto m = mem_.Marqueurs.find(id); m != mem_.Marqueurs.end()) { lue.Marqueurs = m->second; }
  }
  trierMarqueurs(lue.Marqueurs);
  return lue;
}

std::expected<std::optional<Video>, Erreur> CarnetsMemoire::VideoParRefLocale(const Contexte&,
                                                                              const std::string& compteID,
                                                                              const std::string& refLocale) {
  // Many videos may have no reference, so an empty one identifies none of them.
  if (refLocale.empty()) { return std::nullopt; }
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, v] : mem_.Videos) {
    // The first match is the only one, since refLocalePrise refuses a second video with that
    // reference in the account.
    if (v.CompteID == compteID && v.RefLocale == refLocale) { return v; }
  }
  return std::nullopt;
}

std::expected<std::vector<Video>, Erreur> CarnetsMemoire::VideosDuCompte(const Contexte&, const std::string& compteID) {
  std::vector<Video> videos;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, v] : mem_.Videos) {
      if (v.CompteID == compteID) { videos.push_back(v); }
    }
  }
  parCreation(videos);
  return videos;
}

std::expected<DebutDeListe<Video>, Erreur> CarnetsMemoire::DebutVideosDuCompte(const Contexte&,
                                                                             const std::string& compteID,
                                                                             const BornePage& borne) {
  // Held while the page is built, because it reads the live map instead of a copy.
  std::lock_guard verrou(mem_.Mu);
  return DebutDuCompteDans(
      mem_.Videos, compteID, [](const Video& a, const Video& b) { return a.CreeLe < b.CreeLe; },  // as parCreation
      borne);
}

std::expected<std::vector<Video>, Erreur> CarnetsMemoire::VideosParIDs(const Contexte&,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return PageDans(mem_.Videos, ids, borne);
}

std::expected<std::vector<Video>, Erreur> CarnetsMemoire::VideosSansDimensions(const Contexte&) {
  std::vector<Video> videos;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, v] : mem_.Videos) {
      // One missing dimension is enough to be listed, but the video must have a stored object with
      // a key. Once MajDimensions has set both, it no longer appears here.
      if (v.Objet && !v.Objet->Cle.empty() && (!v.LargeurPx || !v.HauteurPx)) { videos.push_back(v); }
    }
  }
  parCreation(videos);  // the order PostgreSQL gives, so a catch-up walks the same queue on both
  return videos;
}

// Overwrites both dimensions and nothing else. No text changes, so the account's total isn't
// involved, and a video deleted meanwhile is ignored.
std::expected<void, Erreur> CarnetsMemoire::MajDimensions(const Contexte&, const std::string& videoID, int largeur,
                                                          int hauteur) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(videoID);
  if (it == mem_.Videos.end()) { return {}; }
  it->second.LargeurPx = largeur;
  it->second.HauteurPx = hauteur;
  return {};
}

}  // namespace solo
