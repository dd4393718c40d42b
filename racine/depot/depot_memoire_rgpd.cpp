// The account's erasure in memory: what PostgreSQL's foreign keys and the erasure's statements do,
// record by record, under one hold of the lock, so that no reader sees the account half gone.
#include <set>

#include "racine/depot/depot_memoire.hpp"

namespace {

constexpr std::string_view kPseudonyme = "compte supprimé";

}  // namespace

std::expected<void, Erreur> DepotMemoire::SupprimerCompte(const Contexte& ctx, const std::string& compteID) {
  {
    std::lock_guard verrou(etat.Mu);
    auto& id = etat.Identite;
    auto compte = id.Comptes.find(compteID);
    const std::string email = compte != id.Comptes.end() ? compte->second.EmailPrincipal : std::string{};

    // Common goods survive, detached: spaces archived, reports, community places and zones without their author,
    // the e-mail of the one who set a dance aside or published a glossary version rewritten.
    for (auto& [_, e] : etat.Canal.Espaces) {
      if (e.AnimateurID != compteID) { continue; }
      e.Statut = "archive";
      e.AnimateurID.clear();
    }
    for (auto& [_, i] : etat.Canal.InvitationsEspace) {
      if (i.UtiliseePar == compteID) { i.UtiliseePar.clear(); }
    }
    std::erase_if(etat.Canal.Adhesions, [&](const auto& e) { return e.second.CompteID == compteID; });
    // The HelloAsso links go with their projections, and the account's viewed orders (linked or no
    // longer) with them; the invitations issued for those orders stay, detached from them.
    std::set<std::string> liaisons, commandes;
    for (const auto& [lid, l] : etat.Canal.LiaisonsHelloAsso) {
      if (l.CompteID == compteID) { liaisons.insert(lid); }
    }
    for (const auto& [cid, c] : etat.Canal.CommandesVues) {
      if (c.CompteID == compteID) { commandes.insert(cid); }
    }
    for (auto& [_, i] : etat.Canal.InvitationsEspace) {
      if (commandes.contains(i.CommandeVueID)) { i.CommandeVueID.clear(); }
    }
    std::erase_if(etat.Canal.CommandesVues, [&](const auto& e) { return commandes.contains(e.first); });
    std::erase_if(etat.Canal.ProjectionsBilletterie, [&](const auto& e) { return liaisons.contains(e.second.LiaisonID); });
    std::erase_if(etat.Canal.LiaisonsHelloAsso, [&](const auto& e) { return liaisons.contains(e.first); });
    for (auto& s : etat.Social.Signalements) {
      if (s.SignaleurID == compteID) { s.SignaleurID.clear(); }
    }
    // A home it recorded says where someone lives: it goes, with the reviews and presences others
    // left on it, and a training session set there keeps no place. Its community places stay.
    std::set<std::string> domiciles;
    for (const auto& [lid, l] : etat.Coeur.Lieux) {
      if (l.CreateurID == compteID && l.Type == "domicile") { domiciles.insert(lid); }
    }
    std::erase_if(etat.Coeur.Lieux, [&](const auto& e) { return domiciles.contains(e.first); });
    std::erase_if(etat.Coeur.AvisLieu, [&](const auto& e) { return domiciles.contains(e.first); });
    std::erase_if(etat.Coeur.Presences, [&](const auto& e) { return domiciles.contains(e.second.LieuID); });
    for (auto& [_, se] : etat.Coeur.SessionsEntrainement) {
      if (domiciles.contains(se.LieuID)) { se.LieuID.clear(); }
    }
    for (auto& [_, l] : etat.Coeur.Lieux) {
      if (l.CreateurID == compteID) { l.CreateurID.clear(); }
    }
    for (auto& [_, z] : etat.Coeur.Zones) {
      if (z.CreePar == compteID) { z.CreePar.clear(); }
    }
    for (auto& [_, comptes] : etat.Coeur.AvisLieu) { comptes.erase(compteID); }
    std::erase_if(etat.Coeur.AvisLieu, [](const auto& e) { return e.second.empty(); });
    std::erase_if(etat.Coeur.Presences, [&](const auto& e) { return e.second.CompteID == compteID; });
    // Its announcements go with their slots and every application to them; its own applications go.
    std::set<std::string> annonces;
    for (const auto& [aid, a] : etat.Coeur.Annonces) {
      if (a.OrganisateurID == compteID) { annonces.insert(aid); }
    }
    std::erase_if(etat.Coeur.Candidatures, [&](const auto& e) {
      return e.second.CandidatID == compteID || annonces.contains(e.second.AnnonceID);
    });
    std::erase_if(etat.Coeur.CreneauxAnnonce, [&](const auto& e) { return annonces.contains(e.first); });
    std::erase_if(etat.Coeur.Annonces, [&](const auto& e) { return annonces.contains(e.first); });
    // The training sessions it organises are cancelled now (unless already) and detached; those
    // opened from its announcements lose the link; its own participations go, the others' stay.
    const auto maintenant = coeur::AuMicroseconde(std::chrono::system_clock::now());
    for (auto& [_, se] : etat.Coeur.SessionsEntrainement) {
      if (annonces.contains(se.AnnonceID)) { se.AnnonceID.clear(); }
      if (se.OrganisateurID != compteID) { continue; }
      if (se.Statut != "annulee") {
        se.Statut = "annulee";
        if (!se.AnnuleeLe) { se.AnnuleeLe = maintenant; }
      }
      se.OrganisateurID.clear();
    }
    std::erase_if(etat.Coeur.Participations, [&](const auto& e) { return e.second.CompteID == compteID; });
    if (!email.empty()) {
      for (auto& [_, d] : etat.Commun.DansesEcartees) {
        if (d.Par == email) { d.Par = kPseudonyme; }
      }
      for (auto& v : etat.Commun.VersionsGlossaire) {
        if (v.PubliePar == email) { v.PubliePar = kPseudonyme; }
      }
    }

    // Contacts and shares on either side.
    std::erase_if(etat.Social.Liens, [&](const auto& e) {
      return e.second.ProposantID == compteID || e.second.DestinataireID == compteID;
    });
    std::erase_if(etat.Social.Partages, [&](const auto& e) {
      return e.second.ProprietaireID == compteID || e.second.BeneficiaireID == compteID;
    });

    // The notebook: videos with what hangs on them, the catalogue, practice.
    auto& solo = etat.Solo;
    std::set<std::string> videos;
    for (const auto& [vid, v] : solo.Videos) {
      if (v.CompteID == compteID) { videos.insert(vid); }
    }
    const auto deSesVideos = [&](const std::string& videoID) { return videos.contains(videoID); };
    std::erase_if(solo.Videos, [&](const auto& e) { return deSesVideos(e.first); });
    std::erase_if(solo.Marqueurs, [&](const auto& e) { return deSesVideos(e.first); });
    std::erase_if(solo.Qualifications, [&](const auto& e) { return deSesVideos(e.first); });
    std::erase_if(solo.VideoProfs, [&](const auto& e) { return deSesVideos(e.first); });
    std::erase_if(etat.Social.Partages, [&](const auto& e) { return deSesVideos(e.second.VideoID); });
    std::erase_if(solo.Analyses, [&](const auto& e) {
      return e.second.CompteID == compteID || deSesVideos(e.second.VideoID);
    });
    std::erase_if(solo.Reglages, [&](const auto& e) { return e.second.CompteID == compteID; });
    std::erase_if(solo.CarnetFusions, [&](const auto& e) { return e.second.CompteID == compteID; });
    std::erase_if(solo.LieuxPerso, [&](const auto& e) { return e.second.CompteID == compteID; });
    std::erase_if(solo.Evenements, [&](const auto& e) { return e.second.CompteID == compteID; });
    for (auto it = solo.Profs.begin(); it != solo.Profs.end();) {
      if (it->second.CompteID != compteID) { ++it; continue; }
      solo.ProfLiens.erase(it->first);
      it = solo.Profs.erase(it);
    }
    std::erase_if(solo.Cartes, [&](const auto& e) { return e.second.CompteID == compteID; });
    for (auto it = solo.Entrainements.begin(); it != solo.Entrainements.end();) {
      if (it->second.CompteID != compteID) { ++it; continue; }
      for (auto s = solo.Seances.begin(); s != solo.Seances.end();) {
        if (s->second.EntrainementID != it->first) { ++s; continue; }
        solo.Lots.erase(s->first);
        s = solo.Seances.erase(s);
      }
      it = solo.Entrainements.erase(it);
    }
    for (auto it = solo.Playlists.begin(); it != solo.Playlists.end();) {
      if (it->second.CompteID != compteID) { ++it; continue; }
      solo.Pistes.erase(it->first);
      it = solo.Playlists.erase(it);
    }
    for (auto it = solo.SeancesComposees.begin(); it != solo.SeancesComposees.end();) {
      if (it->second.CompteID != compteID) { ++it; continue; }
      solo.PassagesComposes.erase(it->first);
      it = solo.SeancesComposees.erase(it);
    }

    // The account itself and what only it had.
    std::erase_if(id.Sessions, [&](const auto& e) { return e.second.CompteID == compteID; });
    std::erase_if(id.Identites, [&](const auto& e) { return e.second.CompteID == compteID; });
    std::erase_if(id.VerificationsEmail, [&](const auto& e) { return e.second.CompteID == compteID; });
    id.Profils.erase(compteID);
    if (compte != id.Comptes.end()) { id.Comptes.erase(compte); }
  }
  // The measurements keep their own lock: never taken while holding the root's.
  if (mesures_ != nullptr) {
    if (auto m = mesures_->OublierCompte(ctx, compteID); !m) { return std::unexpected(m.error()); }
  }
  return {};
}
