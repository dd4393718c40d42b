#pragma once
// The space routes: spaces, memberships and personal invitations.
#include <boost/json/fwd.hpp>

#include <expected>
#include <functional>
#include <string_view>

#include "internal/canal/espaces.hpp"
#include "internal/socle/quotas.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

namespace canal {

// A space code is a short secret: one account may miss it at most this many times a minute, and
// while the bound holds a right code is refused too, so that guessing gains nothing by going on.
inline constexpr Quota QuotaCodesManques{.Famille = "codes_espace",
                                         .Limite = 10,
                                         .Fenetre = std::chrono::minutes(1),
                                         .Message = "trop de codes d'invitation erronés — réessaie dans une minute"};

struct HandlersCanal {
  DepotCanal& Depot;
  ComptesPseudonymes& Comptes;
  BilletterieDuCercle& Billetterie;
  DepotQuotas& Quotas;
  // The present, read once per request; empty: the system's clock.
  std::function<Instant()> Horloge{};
  // A code that admits to no space whatever the store holds (the acceptance personas' fixed codes
  // once the mode is off); empty: every code is looked up.
  std::function<bool(std::string_view code)> CodeEcarte{};

  void OuvrirUnEspace(Reponse& w, const Requete& r, const Compte& c);
  void MesEspaces(Reponse& w, const Requete& r, const Compte& c);
  void RejoindreUnEspace(Reponse& w, const Requete& r, const Compte& c);
  void EspaceDetail(Reponse& w, const Requete& r, const Compte& c);
  void MembresEspace(Reponse& w, const Requete& r, const Compte& c);
  void QuitterEspace(Reponse& w, const Requete& r, const Compte& c);
  void ArchiverUnEspace(Reponse& w, const Requete& r, const Compte& c);
  void ExclureMembre(Reponse& w, const Requete& r, const Compte& c);
  void RegenererCode(Reponse& w, const Requete& r, const Compte& c);
  void EmettreInvitations(Reponse& w, const Requete& r, const Compte& c);
  void InvitationsEspace(Reponse& w, const Requete& r, const Compte& c);
  void RevoquerUneInvitation(Reponse& w, const Requete& r, const Compte& c);

 private:
  // A join decided: the space, and whether the caller was already an active member of it.
  struct jonction {
    Espace E{};
    bool DejaMembre = false;
  };
  std::expected<jonction, Refus> rejoindreParCode(const Requete& r, const Compte& c, const std::string& code);
  std::expected<jonction, Refus> rejoindreParInvitation(const Requete& r, const Compte& c, const std::string& jeton);
  Instant maintenant() const;
};

struct EspaceEtAdhesion {
  Espace E{};
  Adhesion A{};
};

// The space named by the path wildcard "id" where the caller is an active member; otherwise 404
// "espace introuvable" (the refusal of a failed read when the store fails).
std::expected<EspaceEtAdhesion, Refus> AdhesionDeLaRoute(const Requete& r, const Compte& c, DepotEspaces& depot);

// The entry code only when montrerCode.
boost::json::object EspaceVue(bool montrerCode, const Espace& e);
// The state at that instant; billet_rembourse_le null (the invitation list sets it).
boost::json::object invitationVue(const Contexte& ctx, ComptesPseudonymes& comptes, Instant maintenant,
                                  const InvitationEspace& i);

void EnregistrerRoutesCanal(Multiplexeur& mux, HandlersCanal& h, Gardes& g);

}  // namespace canal
