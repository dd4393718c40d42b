#pragma once
// The versioned terms of service: the public route that names the current version, and the route
// through which a signed-in account accepts it.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

namespace identite {

struct DepotConditions {
  virtual ~DepotConditions() = default;
  // Version and time stamped (again, when accepted before); the attestation is OR-ed into the
  // stored one, never withdrawn. An identifier without an account changes nothing and is no error.
  virtual std::expected<void, Erreur> AccepterConditions(const Contexte& ctx, const std::string& id,
                                                         const std::string& version, bool attestation18,
                                                         std::chrono::system_clock::time_point le) = 0;
};

struct ComptesPourConditions {
  virtual ~ComptesPourConditions() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) = 0;
};

// {"conditions_version_courante": "2026-12"}.
boost::json::object VueConditions();

struct HandlersConditions {
  DepotConditions& Depot;
  ComptesPourConditions& Comptes;
  std::function<boost::json::object(const Compte&)> VueDuCompte{};

  void Servir(Reponse& w, const Requete& r);
  void Accepter(Reponse& w, const Requete& r, const Compte& c);
};

// "GET /v0/conditions" (no guard), "POST /v0/auth/conditions" (Auth).
void EnregistrerRoutesConditions(Multiplexeur& mux, HandlersConditions& h, Gardes& g);

}  // namespace identite
