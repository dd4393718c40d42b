#pragma once
// The lists an account reads whole, bounded per account (or per parent record) so that no account's
// list outgrows what one answer may carry. Counted by the store as it writes, under the account's
// lock (PostgreSQL) or the one mutex (memory), so requests sent together never pass a bound; a
// write that would pass one stores nothing and fails with ErrPlafondAtteint, which the handlers
// answer as 507 (echec.hpp). The write's own refusals (a name already taken...) come first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"

struct Plafond {
  std::int64_t Limite = 0;
  std::string_view Quoi{};  // what is counted and over what: "cartes par compte"
};

// One table for every store; a store takes it at construction (tests give smaller bounds).
struct PlafondsDesListes {
  Plafond Videos{10000, "vidéos par compte"};
  Plafond MarqueursParVideo{500, "marqueurs par vidéo"};
  Plafond Cartes{20000, "cartes par compte"};
  Plafond Entrainements{2000, "entraînements par compte"};
  Plafond Playlists{500, "playlists par compte"};
  Plafond PistesParPlaylist{1000, "pistes par playlist"};
  Plafond SeancesComposees{500, "séances composées par compte"};
  Plafond PassagesParSeance{500, "passages par séance composée"};
  Plafond Profs{2000, "profs par compte"};
  Plafond LieuxPerso{2000, "lieux personnels par compte"};
  Plafond Evenements{2000, "événements par compte"};
  Plafond InvitationsParEspace{1000, "invitations personnelles par espace"};
};

// The write would pass a bound; the message names it ("20000 cartes par compte au plus").
inline const ErreurNommee ErrPlafondAtteint{"plafond de liste atteint"};

// The refusal when a list of `nombre` records passes the bound; nothing when it fits.
std::optional<Erreur> AuDelaDuPlafond(const Plafond& p, std::int64_t nombre);
