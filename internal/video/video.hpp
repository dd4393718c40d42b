#pragma once
// One video of a dancer's notebook: metadata and the keys of its objects in the store, never bytes.
#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class EcrivainJSON;
class ConstructeurJSON;

namespace video {

using Instant = std::chrono::system_clock::time_point;

// One stored object: the working copy or the thumbnail.
struct ObjetVideo {
  std::string Cle{};
  std::string TypeContenu{};
  std::int64_t TailleOctets = 0;
  std::optional<Instant> DeposeLe{};   // absent while only reserved
  std::optional<Instant> ReserveLe{};  // absent when not recorded
  // While reserved: a copy had arrived at this same key when it was asked for again, so the key
  // may still hold confirmed bytes. Kept by the store's reservation write, read by the purge.
  bool ArriveAvant = false;
};

// The consented shooting zone, rounded to three decimals.
struct ZonePrise {
  double Lat = 0;
  double Lon = 0;
  std::string Source{};  // "metadonnees" or "appareil"
  Instant ConsentieLe{};
  std::string ConsentieVersion{};
};

inline constexpr int DecimalesZonePrise = 3;
bool SourceZonePriseValide(std::string_view s);

struct Video {
  std::string ID{};
  std::string CompteID{};
  std::string Titre{};
  std::string Source{};            // "fichier" or "youtube"
  std::string ReferenceExterne{};  // the device's reference, given back exactly as received
  double DureeS = 0;
  Instant CreeLe{};
  std::optional<ObjetVideo> Objet{};
  std::optional<ObjetVideo> Vignette{};
  std::string VignetteOrigine{};  // "auto" or "choisie"
  std::optional<std::string> VignetteImpossibleMotif{};
  std::optional<int> LargeurPx{};
  std::optional<int> HauteurPx{};
  std::string Moderation{};  // "neutre", "signalee" or "restreinte"
  std::string RefLocale{};
  std::string Danse{};
  std::optional<Instant> DatePriseDeduite{};
  std::string DatePriseSource{};  // "metadonnees", "fichier" or empty
  std::optional<Instant> DatePriseSaisie{};
  std::optional<Instant> DatePrise{};
  std::optional<video::ZonePrise> ZonePrise{};
  // When a reservation last moved the working copy or the thumbnail to another key: the keys left
  // behind may still take bytes through the addresses signed for them until those expire. Kept by
  // the memory store; PostgreSQL's video reads leave it out.
  std::optional<Instant> ClesQuitteesLe{};
  // Every key the working copy and the thumbnail have named, for the video's whole life. Kept by
  // the memory store; PostgreSQL keeps them in a column its video reads leave out, and both give
  // them through ClesSigneesDe.
  std::vector<std::string> ClesSignees{};
};

// A signed read address of an object, shown in a view beside the object's sizes.
struct AdresseLecture {
  std::string URL{};
  std::int64_t ExpireDansS = 0;
};

// What a listing shows in the view beyond the record: the thumbnail's signed address ("url" and
// "expire_dans_s" in "vignette"), and the notebook sheet, written by the listing's own function
// under "qualification".
template <class E>
struct ComplementsVue {
  const AdresseLecture* Vignette = nullptr;
  std::function<void(E&)> Qualification{};
};

// The one public view of a video, 19 keys. It never shows the owner, the object keys, the
// reservation time, the entered date, the renunciation motive or the moderation state.
boost::json::object Vue(const Video& v);
// The same view for either end (EcrivainJSON, ConstructeurJSON).
template <class E>
void EcrireVue(E& e, const Video& v, const ComplementsVue<E>& en_plus = {});
boost::json::object StockageVue(const Video& v);
boost::json::value VignetteVue(const Video& v);  // null unless a thumbnail has arrived
std::string EtatVignette(const Video& v);
boost::json::object ZonePriseVue(const video::ZonePrise& z);
boost::json::value NilSiChaineVide(std::string_view s);

double ArrondirZone(double v);
// Only the exact "choisie" is kept, so no third origin is ever stored.
std::string OrigineValide(std::string_view brut);
// A chosen image always wins; an automatic one never replaces an arrived image nor a chosen one.
bool PeutEcraserVignette(const Video& v, std::string_view nouvelle);
std::string CleExtrait(std::string_view compteID, std::string_view videoID);
// Every key the video's records name in the store.
std::vector<std::string> ClesDansLeMagasin(const Video& v);

}  // namespace video
