#pragma once
// The account holder's own data as the composite repository serves it: the erasure, which runs over
// every area, and the one-state read the export takes.
#include <expected>
#include <functional>
#include <string>

#include "internal/socle/erreur.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace mesures { struct Depot; }

// One area's part of the personal-data export: it writes its own keys into the document, from its
// own reads through its own views. An error stops the export: nothing partial is written.
using SectionExport = std::function<std::expected<void, Erreur>(const Contexte& ctx, const std::string& compteID,
                                                                SortieDocument& doc)>;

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
};
