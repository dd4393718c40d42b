#pragma once
// The account holder's own data as the composite repository serves it: the erasure, which runs over
// every area, and the one-state read the export takes.
#include <expected>
#include <functional>
#include <string>

#include "internal/socle/erreur.hpp"

namespace mesures { struct Depot; }

// Another export of the same account is running, in this process or another.
inline const ErreurNommee ErrExportEnCours{"un export de ce compte est déjà en cours — réessaie dans un instant"};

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
  // The same, as the account's one export at a time across every server process: when another runs,
  // ErrExportEnCours before `lire` runs. The mark goes however the export ends, a process that
  // stops included.
  virtual std::expected<void, Erreur> LireLExport(const Contexte& ctx, const std::string& compteID,
                                                  const Lecture& lire) = 0;
};
