#pragma once
// The columns the circles' statements read, and the records made from them.
#include <string_view>

#include "internal/canal/espaces.hpp"
#include "plateforme/pg/lignes.hpp"

namespace canal {

// The membership columns, in the order adhesionDepuisLigne reads them.
#define VELKOR_COLONNES_ADHESION "id::text, espace_id::text, compte_id::text, role, statut, rejoint_le"

// A NULL member or order reads as the empty text.
#define VELKOR_COLONNES_INVITATION                                                                          \
  "id::text, espace_id::text, jeton, nom, prenom, email, etat, emise_le, expire_le, utilisee_par::text, " \
  "utilisee_le, commande_vue_id::text"

inline Adhesion adhesionDepuisLigne(const pg::Ligne& r) {
  return Adhesion{r.Texte(0), r.Texte(1), r.Texte(2), r.Texte(3), r.Texte(4), r.Instant(5)};
}

inline InvitationEspace invitationDepuisLigne(const pg::Ligne& r) {
  return InvitationEspace{.ID = r.Texte(0),
                          .EspaceID = r.Texte(1),
                          .Jeton = r.Texte(2),
                          .Nom = r.Texte(3),
                          .Prenom = r.Texte(4),
                          .Email = r.Texte(5),
                          .Etat = r.Texte(6),
                          .EmiseLe = r.Instant(7),
                          .ExpireLe = r.Instant(8),
                          .UtiliseePar = r.Texte(9),
                          .UtiliseeLe = r.InstantOpt(10),
                          .CommandeVueID = r.Texte(11)};
}

// Insert or reactivate, never over an exclusion: no row comes back for an excluded pair.
inline constexpr std::string_view kRejoindre =
    "INSERT INTO adhesion (espace_id, compte_id, role, statut) VALUES ($1::uuid, $2::uuid, $3, 'actif') "
    "ON CONFLICT (espace_id, compte_id) DO UPDATE SET role = EXCLUDED.role, statut = 'actif', rejoint_le = now(), "
    "fin_le = NULL WHERE adhesion.statut <> 'exclu' RETURNING " VELKOR_COLONNES_ADHESION;

}  // namespace canal
