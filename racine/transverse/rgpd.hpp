#pragma once
// The account holder's own data: its erasure (the composite's own operation, which runs over every
// area) and its export, and the two routes that serve them.
#include <expected>
#include <functional>
#include <string>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"

namespace mesures { struct Depot; }
struct Serveur;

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

inline constexpr std::string_view ConfirmationSuppression = "supprimer mon compte";

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s);
