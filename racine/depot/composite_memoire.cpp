#include "racine/depot/composite_memoire.hpp"

#include <map>
#include <utility>

#include "racine/cablage/acces_complet.hpp"

DepotMemoire::DepotMemoire(identite::Horloge horloge, const PlafondsDesListes& plafonds)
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
  etat.Solo.Plafonds = plafonds;
  etat.Canal.Plafonds = plafonds;
  DeclarerSectionsDesZones();
}

std::expected<std::int64_t, Erreur> DepotMemoire::NombreDeLieux(const Contexte&) {
  std::lock_guard verrou(etat.Mu);
  return static_cast<std::int64_t>(etat.Coeur.Lieux.size());
}

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge) {
  return std::make_unique<DepotMemoire>(std::move(horloge));
}
