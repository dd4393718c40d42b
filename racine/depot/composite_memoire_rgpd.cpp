// The account's and a video's erasure in memory: each area forgets its own records, in the declared
// order, under one hold of the lock, so that no reader sees the account or the video half gone.
#include "racine/depot/composite_memoire.hpp"

// The order follows PostgreSQL's: a video's dependants go with it, then each area detaches or
// deletes what names the account, the account's own records last.
std::vector<OubliMemoire> DepotMemoire::oublisDesZones() {
  using solo::CarnetsMemoire, social::ModerationMemoire, coeur::OrganisationMemoire;
  return {
      {.Zone = "solo", .Video = [this](const std::string& v) { CarnetsMemoire::OublierVideoVerrouille(v); }},
      {.Zone = "social", .Video = [this](const std::string& v) { ModerationMemoire::OublierVideoVerrouille(v); }},
      {.Zone = "coeur", .Video = [this](const std::string& v) { OrganisationMemoire::OublierVideoVerrouille(v); }},
      {.Zone = "canal",
       .Compte = [this](const CompteOublie& c) { canal::EspacesMemoire::OublierCompteVerrouille(c.ID); }},
      {.Zone = "social", .Compte = [this](const CompteOublie& c) { ModerationMemoire::OublierCompteVerrouille(c.ID); }},
      {.Zone = "coeur",
       .Compte = [this](const CompteOublie& c) { OrganisationMemoire::OublierCompteVerrouille(c.ID); }},
      {.Zone = "commun",
       .Compte = [this](const CompteOublie& c) { commun::VocabulaireMemoire::OublierCompteVerrouille(c.Email); }},
      {.Zone = "solo", .Compte = [this](const CompteOublie& c) { CarnetsMemoire::OublierCompteVerrouille(c.ID); }},
      {.Zone = "identite",
       .Compte = [this](const CompteOublie& c) { identite::ComptesMemoire::OublierCompteVerrouille(c.ID); }},
  };
}

// Before the accounts' part, which stays last, as on PostgreSQL.
void DepotMemoire::DeclarerOubli(OubliMemoire o) { oublis_.insert(oublis_.end() - 1, std::move(o)); }

void DepotMemoire::oublierVideoVerrouille(const std::string& videoID) {
  for (const OubliMemoire& o : oublis_) {
    if (o.Video) { o.Video(videoID); }
  }
}

std::expected<void, Erreur> DepotMemoire::SupprimerVideo(const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(etat.Mu);
  oublierVideoVerrouille(videoID);
  return {};
}

std::expected<void, Erreur> DepotMemoire::SupprimerCompte(const Contexte& ctx, const std::string& compteID) {
  {
    std::lock_guard verrou(etat.Mu);
    // Read before any area forgets: the address is how the vocabulary knows its authors.
    const CompteOublie compte{.ID = compteID, .Email = identite::ComptesMemoire::EmailDuCompteVerrouille(compteID)};
    // The account's videos go as a deleted video row takes its dependants.
    for (const std::string& v : solo::CarnetsMemoire::VideosDuCompteVerrouille(compteID)) { oublierVideoVerrouille(v); }
    for (const OubliMemoire& o : oublis_) {
      if (o.Compte) { o.Compte(compte); }
    }
  }
  // The measurements keep their own lock: never taken while holding the root's.
  if (mesures_ != nullptr) {
    if (auto m = mesures_->OublierCompte(ctx, compteID); !m) { return std::unexpected(m.error()); }
  }
  return {};
}
