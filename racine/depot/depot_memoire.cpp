#include "racine/depot/depot_memoire.hpp"

#include <map>
#include <utility>

#include "racine/cablage/acces_complet.hpp"

DepotMemoire::DepotMemoire(identite::Horloge horloge)
    : identite::ComptesMemoire(etat.Identite, horloge),
      bornes::PaliersMemoire(etat.Bornes),
      solo::StockageMemoire(etat.Solo),
      solo::CarnetsMemoire(etat.Solo),
      social::ModerationMemoire(etat.Social),
      canal::EspacesMemoire(etat.Canal),
      commun::VocabulaireMemoire(etat.Commun),
      coeur::OrganisationMemoire(etat.Coeur) {
  // The memory store starts with the founder's grant, as migration 0034 seeds PostgreSQL.
  etat.Bornes.AccesComplet = accesCompletAmorce();
  // The same dances as a fresh database.
  etat.Commun.Danses = commun::DansesAmorcees();
  etat.Coeur.Horloge = horloge;          // the publication time of announcements
  etat.Solo.Horloge = std::move(horloge);  // also the creation time of video records
}

// What PostgreSQL's cascades remove with the video row, removed here under one hold of the lock,
// so that no reader ever sees the video half gone.
std::expected<void, Erreur> DepotMemoire::SupprimerVideo(const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(etat.Mu);
  etat.Solo.Videos.erase(videoID);
  etat.Solo.Marqueurs.erase(videoID);
  std::erase_if(etat.Social.Partages, [&](const auto& e) { return e.second.VideoID == videoID; });
  // The sheet and its teacher links, and the settings of scope "video" naming it.
  etat.Solo.Qualifications.erase(videoID);
  etat.Solo.VideoProfs.erase(videoID);
  std::erase_if(etat.Solo.Analyses, [&](const auto& e) { return e.second.VideoID == videoID; });
  std::erase_if(etat.Solo.Reglages, [&](const auto& e) { return e.second.VideoID == videoID; });
  // The announcements it backs, with their slots and applications.
  for (auto it = etat.Coeur.Annonces.begin(); it != etat.Coeur.Annonces.end();) {
    if (it->second.VideoID != videoID) {
      ++it;
      continue;
    }
    etat.Coeur.CreneauxAnnonce.erase(it->first);
    std::erase_if(etat.Coeur.Candidatures, [&](const auto& e) { return e.second.AnnonceID == it->first; });
    // The training session opened from it stays, without its link.
    for (auto& [_, se] : etat.Coeur.SessionsEntrainement) {
      if (se.AnnonceID == it->first) { se.AnnonceID.clear(); }
    }
    it = etat.Coeur.Annonces.erase(it);
  }
  return {};
}

std::expected<std::int64_t, Erreur> DepotMemoire::NombreDeLieux(const Contexte&) {
  std::lock_guard verrou(etat.Mu);
  return static_cast<std::int64_t>(etat.Coeur.Lieux.size());
}

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge) {
  return std::make_unique<DepotMemoire>(std::move(horloge));
}
