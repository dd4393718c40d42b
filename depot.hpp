#pragma once
// The composite repository: one object that meets every area's port. Handler groups receive it seen
// through their own ports. Each base below is one area's port; `DepotMemoire` and `DepotPg` inherit
// the area repositories that implement them (virtual inheritance lets the area repository's override
// be the final one), and implement themselves only the operations that span several areas.
#include "internal/identite/comptes.hpp"
#include "internal/identite/conditions.hpp"
#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/identite/verification_email.hpp"

class Depot : public virtual identite::DepotComptes,       // identite: accounts
              public virtual identite::DepotSessions,      // identite: opening and resolving sessions
              public virtual identite::FinDeSession,       // identite: sign-out
              public virtual identite::DepotIdentitesIdP,  // identite: links to outside identities
              public virtual identite::DepotProfil,        // identite: dancer profile
              // identite: local sign-in, terms, sessions screen, e-mail verification
              public virtual identite::DepotConditions,
              public virtual identite::DepotSessionsVisibles,
              public virtual identite::DepotVerificationEmail {
 public:
  ~Depot() override = default;
};
