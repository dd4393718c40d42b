#pragma once
// The shooting-zone routes: write or erase one video's zone, choose the regime, erase every zone.
#include "internal/identite/lieu_de_prise.hpp"
#include "internal/socle/http_fwd.hpp"

namespace identite {

struct HandlersLieuDePrise {
  DepotLieuDePrise& Depot;
  VideosDuCompte& Videos;
  ComptesRelus& Comptes;

  void PoserZoneDePrise(Reponse& w, const Requete& r, const Compte& c);
  void OublierZoneDePrise(Reponse& w, const Requete& r, const Compte& c);
  void ChoisirRegimeDeZone(Reponse& w, const Requete& r, const Compte& c);
  void OublierMesZonesDePrise(Reponse& w, const Requete& r, const Compte& c);
};

// Writing needs the current terms (Conditions); erasing needs only a session, so an account that is
// suspended or behind on the terms can still erase its zones.
void EnregistrerRoutesLieuDePrise(Multiplexeur& mux, HandlersLieuDePrise& h, Gardes& g);

}  // namespace identite
