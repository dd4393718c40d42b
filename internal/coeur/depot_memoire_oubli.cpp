// The meetings' part of an account's and a video's erasure in memory: what the foreign keys and the
// erasure's statements do on PostgreSQL.
#include <set>

#include "internal/coeur/depot_memoire.hpp"
#include "internal/socle/microseconde.hpp"

namespace coeur {

namespace {

// The announcements go with their slots and every application to them, each text given back to its
// author; a training session opened from one stays, without its link.
void oublierAnnonces(EtatMemoire& e, const std::set<std::string>& annonces) {
  std::erase_if(e.Candidatures, [&](const auto& c) {
    if (!annonces.contains(c.second.AnnonceID)) { return false; }
    (void)e.Textes.Ajuster(c.second.CandidatID, -TexteDe(c.second));
    return true;
  });
  std::erase_if(e.CreneauxAnnonce, [&](const auto& c) { return annonces.contains(c.first); });
  std::erase_if(e.Annonces, [&](const auto& a) {
    if (!annonces.contains(a.first)) { return false; }
    (void)e.Textes.Ajuster(a.second.OrganisateurID, -TexteDe(a.second));
    return true;
  });
  for (auto& [_, se] : e.SessionsEntrainement) {
    if (annonces.contains(se.AnnonceID)) { se.AnnonceID.clear(); }
  }
}

// A home it recorded says where someone lives: it goes, with the reviews and presences others left
// on it, and a training session set there keeps no place. Its community places and zones stay,
// without their author.
void oublierLieux(EtatMemoire& e, const std::string& compteID) {
  std::set<std::string> domiciles;
  for (const auto& [lid, l] : e.Lieux) {
    if (l.CreateurID == compteID && l.Type == "domicile") { domiciles.insert(lid); }
  }
  std::erase_if(e.Lieux, [&](const auto& l) { return domiciles.contains(l.first); });
  std::erase_if(e.AvisLieu, [&](const auto& a) { return domiciles.contains(a.first); });
  std::erase_if(e.Presences, [&](const auto& p) { return domiciles.contains(p.second.LieuID); });
  for (auto& [_, se] : e.SessionsEntrainement) {
    if (domiciles.contains(se.LieuID)) { se.LieuID.clear(); }
  }
  for (auto& [_, l] : e.Lieux) {
    if (l.CreateurID == compteID) { l.CreateurID.clear(); }
  }
  for (auto& [_, z] : e.Zones) {
    if (z.CreePar == compteID) { z.CreePar.clear(); }
  }
  for (auto& [_, comptes] : e.AvisLieu) { comptes.erase(compteID); }
  std::erase_if(e.AvisLieu, [](const auto& a) { return a.second.empty(); });
  std::erase_if(e.Presences, [&](const auto& p) { return p.second.CompteID == compteID; });
}

}  // namespace

void OrganisationMemoire::OublierVideoVerrouille(const std::string& videoID) {
  std::set<std::string> annonces;
  for (const auto& [aid, a] : Etat.Annonces) {
    if (a.VideoID == videoID) { annonces.insert(aid); }
  }
  oublierAnnonces(Etat, annonces);
}

void OrganisationMemoire::OublierCompteVerrouille(const std::string& compteID) {
  oublierLieux(Etat, compteID);
  // Its announcements go; so do its own applications.
  std::set<std::string> annonces;
  for (const auto& [aid, a] : Etat.Annonces) {
    if (a.OrganisateurID == compteID) { annonces.insert(aid); }
  }
  oublierAnnonces(Etat, annonces);
  std::erase_if(Etat.Candidatures, [&](const auto& c) { return c.second.CandidatID == compteID; });
  // The training sessions it organises are cancelled now (unless already) and detached; its own
  // participations go, the others' stay.
  const auto maintenant = AuMicroseconde(std::chrono::system_clock::now());
  for (auto& [_, se] : Etat.SessionsEntrainement) {
    if (se.OrganisateurID != compteID) { continue; }
    if (se.Statut != "annulee") {
      se.Statut = "annulee";
      if (!se.AnnuleeLe) { se.AnnuleeLe = maintenant; }
    }
    se.OrganisateurID.clear();
  }
  std::erase_if(Etat.Participations, [&](const auto& p) { return p.second.CompteID == compteID; });
}

}  // namespace coeur
