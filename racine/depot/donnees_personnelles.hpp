#pragma once
// The account holder's own data as the composite repository serves it: the erasure, which runs over
// every area, the export's one-at-a-time mark, and the one-state read.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "internal/socle/erreur.hpp"

namespace mesures { struct Depot; }

// Another export of the same account is running, in this process or another.
inline const ErreurNommee ErrExportEnCours{"un export de ce compte est déjà en cours — réessaie dans un instant"};

// An account's export mark, held while the object lives.
struct MarqueDExport {
  virtual ~MarqueDExport() = default;
  // Pushes the lapse back, as the export's pieces are read; an error once the mark was lost.
  virtual std::expected<void, Erreur> Renouveler(const Contexte& ctx) = 0;
};

// How long a mark outlives its last renewal. A live export renews it each time its reader has taken
// the last piece down to the listener's window: at the slowest pace an answer may keep (1,024
// bytes in 10 s), the window, the socket's buffer and a piece (under 600 KiB) take about an hour and
// a half. Two hours stay above that, and bound how long a process that died keeps the account
// from exporting.
inline constexpr std::chrono::seconds DureeMarqueExport{2 * 3600};

struct DepotRGPD {
  virtual ~DepotRGPD() = default;
  // Erases the account: what is personal goes with it, what it gave to others stays, detached. All
  // or nothing; an identifier that names no account changes nothing and succeeds.
  virtual std::expected<void, Erreur> SupprimerCompte(const Contexte& ctx, const std::string& compteID) = 0;
  // The measurements' store the erasure also reaches when it stands apart from the depot's state
  // (in memory); on PostgreSQL the foreign key takes them with the account.
  virtual void RelierMesures(mesures::Depot* /*m*/) {}
  // Runs `lire` with a context under which every read sees one state of the store: on PostgreSQL
  // one read-only snapshot; in memory each read is whole already and `lire` runs as it is.
  using Lecture = std::function<std::expected<void, Erreur>(const Contexte&)>;
  virtual std::expected<void, Erreur> LireEnInstantane(const Contexte& ctx, const Lecture& lire) { return lire(ctx); }
  // The account's one export at a time across every server process: ErrExportEnCours while
  // another holds it. The mark goes when the object goes, however the export ends, and lapses by
  // itself some time after its last renewal, so that a process that stopped leaves none for long.
  virtual std::expected<std::unique_ptr<MarqueDExport>, Erreur> PrendreLExport(const Contexte& ctx,
                                                                               const std::string& compteID) = 0;
  // `lire` in one state of the store, holding the account's export mark meanwhile.
  std::expected<void, Erreur> LireLExport(const Contexte& ctx, const std::string& compteID, const Lecture& lire) {
    auto marque = PrendreLExport(ctx, compteID);
    if (!marque) { return std::unexpected(marque.error()); }
    return LireEnInstantane(ctx, lire);
  }
};
