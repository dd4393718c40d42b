#pragma once
// The one handler group of contacts, video shares, reports and moderation, and its thirteen routes.
#include <expected>

#include "internal/socle/quotas.hpp"
#include "internal/social/partages.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

namespace social {

// Each proposal lands in another member's list: one account makes at most this many a day.
inline constexpr Quota QuotaContacts{.Famille = "contacts",
                                     .Limite = 30,
                                     .Fenetre = std::chrono::hours(24),
                                     .Message = "30 propositions de contact par jour au plus — réessaie plus tard"};

struct HandlersSocial {
  DepotSocial& Depot;
  ComptesPseudonymes& Comptes;
  VideosDuProprietaire& Videos;
  DepotQuotas& Quotas;

  // Contacts (partages_handlers.cpp)
  void ProposerContact(Reponse& w, const Requete& r, const Compte& c);
  void MesContacts(Reponse& w, const Requete& r, const Compte& c);
  void AccepterContact(Reponse& w, const Requete& r, const Compte& c);
  void RompreContact(Reponse& w, const Requete& r, const Compte& c);

  // Shares (partages_handlers.cpp)
  void PartagerVideo(Reponse& w, const Requete& r, const Compte& c);
  void PartagesDeVideo(Reponse& w, const Requete& r, const Compte& c);
  void PartagesRecus(Reponse& w, const Requete& r, const Compte& c);
  void ResoudrePartage(Reponse& w, const Requete& r, const Compte& c);
  void CopierPartage(Reponse& w, const Requete& r, const Compte& c);
  void RevoquerPartage(Reponse& w, const Requete& r, const Compte& c);

  // Reports and moderation (moderation_handlers.cpp)
  void SignalerPartage(Reponse& w, const Requete& r, const Compte& c);
  void ListerSignalements(Reponse& w, const Requete& r, const Compte& c);
  void ModererVideo(Reponse& w, const Requete& r, const Compte& c);

  // The caller's active received share named by the path wildcard "id"; otherwise 404 "partage
  // introuvable" (the refusal of a failed read when the store fails).
  std::expected<Partage, Refus> partageBeneficie(const Requete& r, const Compte& c);
};

void EnregistrerRoutesSocial(Multiplexeur& mux, HandlersSocial& h, Gardes& g);

}  // namespace social
