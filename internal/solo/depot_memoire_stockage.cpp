#include "internal/solo/depot_stockage.hpp"

#include <mutex>

namespace solo {

namespace {
bool expire(const std::optional<video::ObjetVideo>& o, video::Instant limite) {
  return o && !o->DeposeLe && o->ReserveLe && *o->ReserveLe < limite;
}
}  // namespace

std::expected<void, Erreur> StockageMemoire::MajObjetVideo(const Contexte&, const std::string& videoID,
                                                           const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  if (auto v = mem_.Videos.find(videoID); v != mem_.Videos.end()) { v->second.Objet = objet; }
  return {};
}

std::expected<void, Erreur> StockageMemoire::MajVignetteVideo(const Contexte&, const std::string& videoID,
                                                              const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return {}; }
  v->second.Vignette = objet;
  if (v->second.Vignette) {
    v->second.Vignette->ReserveLe.reset();  // a thumbnail reservation never expires
  } else {
    v->second.VignetteOrigine = "auto";
  }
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
  for (const auto& [id, v] : mem_.Videos) {
    if (expire(v.Objet, limite)) { reserves.push_back({.VideoID = id, .CompteID = v.CompteID, .Objet = *v.Objet}); }
  }
  return reserves;
}

std::expected<bool, Erreur> StockageMemoire::LibererDepotExpire(const Contexte&, const std::string& videoID,
                                                                const std::string& cle, video::Instant limite) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end() || !expire(v->second.Objet, limite) || v->second.Objet->Cle != cle) { return false; }
  v->second.Objet.reset();
  return true;
}

std::expected<bool, Erreur> StockageMemoire::MajObjetVideoSi(const Contexte&, const std::string& videoID,
                                                             const std::optional<std::string>& cleEnPlace,
                                                             const std::optional<video::ObjetVideo>& objet) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end()) { return false; }
  const std::optional<video::ObjetVideo>& actuel = v->second.Objet;
  const bool enPlace = cleEnPlace ? (actuel && actuel->Cle == *cleEnPlace) : !actuel;
  if (!enPlace) { return false; }
  v->second.Objet = objet;
  return true;
}

std::expected<Arrivee, Erreur> StockageMemoire::ConfirmerObjetVideo(const Contexte&, const std::string& compteID,
                                                                    const std::string& videoID,
                                                                    const std::string& cleEnPlace,
                                                                    const video::ObjetVideo& arrivee,
                                                                    const std::optional<BorneDesCopies>& borne) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  if (v == mem_.Videos.end() || !v->second.Objet || v->second.Objet->Cle != cleEnPlace) {
    return Arrivee::ReservationPerdue;
  }
  if (borne) {
    int fichiers = 1;
    std::int64_t volume = arrivee.TailleOctets;
    for (const auto& [id, autre] : mem_.Videos) {
      if (id == videoID || autre.CompteID != compteID || !autre.Objet || !autre.Objet->DeposeLe) { continue; }
      ++fichiers;
      volume += autre.Objet->TailleOctets;
    }
    if (fichiers > borne->Fichiers || volume > borne->VolumeOctets) { return Arrivee::HorsBorne; }
  }
  v->second.Objet = arrivee;
  return Arrivee::Ecrite;
}

}  // namespace solo
