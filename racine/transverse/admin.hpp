#pragma once
// The administrators' back office: the account list and statistics, suspension and manual
// verification, the orphan-object journal. Every route is behind Admin.
#include <boost/json/fwd.hpp>

#include "internal/identite/comptes.hpp"
#include "internal/identite/orphelins.hpp"
#include "internal/socle/http_fwd.hpp"
#include "racine/depot/statistiques.hpp"

struct Serveur;

// The nine keys of an account as the back office sees it, in byte order.
boost::json::object compteAdminVue(const Compte& c);

struct HandlersAdmin {
  identite::DepotComptes& Comptes;
  StatistiquesAdmin& Statistiques;
  identite::DepotOrphelins& Orphelins;

  void ListerLesComptes(Reponse& w, const Requete& r, const Compte& admin) const;
  // Four exact counts: every account, the verified members, the suspended accounts, the places.
  void CompterLesComptes(Reponse& w, const Requete& r, const Compte& admin) const;
  void SuspendreUnCompte(Reponse& w, const Requete& r, const Compte& admin) const;
  void VerifierUnCompte(Reponse& w, const Requete& r, const Compte& admin) const;
  // The orphan-object journal, oldest entry first.
  void ListerLesObjetsOrphelins(Reponse& w, const Requete& r, const Compte& admin) const;
};

// Step 28 of the route table, with the grants', the expired reservations' and the dimension
// catch-up's routes in their places.
void enregistrerRoutesAdmin(Multiplexeur& mux, Serveur& s);
