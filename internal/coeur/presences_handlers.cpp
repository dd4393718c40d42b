/*
 * Serves the three presence routes on top of a presence store, the places and the accounts' public
 * initials. Declaring resolves the place, validates the slot, then leaves the bounds on presences
 * to come to the store, whose refusal becomes a 429. Listing reads a place's presences, gathers
 * their accounts, fetches the initials in one call and writes the body directly as text. Revoking
 * relies on the store to match the owner while deleting.
 */
#include "internal/coeur/presences_handlers.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "internal/coeur/lieux_handlers.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/quotas.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

struct declarerPresenceReq {
  Instant Debut{}, Fin{};  // RFC 3339 with its offset, read as UTC; the zero time counts as absent

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("debut", &declarerPresenceReq::Debut), Champ("fin", &declarerPresenceReq::Fin)};
  }
};

}  // namespace

void HandlersPresences::Declarer(Reponse& w, const Requete& r, const Compte& c) {
  // Read once: the check for a past slot, the store's count of presences to come and the
  // Retry-After delay all use this same instant.
  const Instant maintenant = std::chrono::system_clock::now();
  auto l = LieuDeLaRoute(Lieux, r);
  if (!l) { return WriteRefus(w, l.error()); }
  // The place before the body: a home or a studio refuses whatever was sent.
  if (l->Type != "public") {
    return WriteErr(w, 400,
                    "« je serai là » n'existe que sur un lieu public — jamais un domicile, jamais un studio qu'on "
                    "n'a pas réservé");
  }
  auto req = DecoderCorps<declarerPresenceReq>(r);
  // A body that does not decode gets the same answer as a missing end, and req may be dereferenced
  // from here on.
  if (!req || req->Debut == Instant{} || req->Fin == Instant{}) {
    return WriteErr(w, 400, "un créneau est requis : debut et fin (dates ISO)");
  }
  if (req->Fin <= req->Debut) { return WriteErr(w, 400, "la fin du créneau doit suivre son début"); }
  // Only the end must lie ahead: a slot already begun is still worth announcing.
  if (req->Fin <= maintenant) {
    return WriteErr(w, 400, "ce créneau est déjà passé — une présence s'annonce pour l'à-venir");
  }
  // The bound is inclusive: 20:00 to 20:00 the next day is exactly 24 h and passes, one second
  // more is refused. The earlier order check guarantees a positive difference.
  if (req->Fin - req->Debut > dureeMaxPresence) {
    return WriteErr(w, 400, "un créneau de présence tient dans la journée (24 h au maximum)");
  }
  // The identifier and creation time are left empty here; the presence used for the answer is the
  // one the store returns.
  auto p = Depot.DeclarerPresence(
      r.Ctx(), Presence{.LieuID = l->ID, .CompteID = c.ID, .Debut = req->Debut, .Fin = req->Fin}, maintenant);
  if (!p) { return RepondreEchec(w, r, p.error(), "déclaration impossible"); }
  // Success without a presence means a bound was reached, not that the store failed; BorneDuLieu
  // then picks the message.
  if (!p->Creee) {
    // Free again when the earliest of those presences ends.
    w.DefinirEnTete("Retry-After",
                    std::to_string(DelaiDeQuota(p->LibreLe, std::chrono::seconds(0), maintenant).count()));
    return WriteErr(w, 429,
                    p->BorneDuLieu ? "3 présences à venir par lieu au plus — réessaie après la première"
                                   : "20 présences à venir en tout au plus — réessaie après la première");
  }
  WriteJSON(w, 201, presenceVue(*p->Creee, c.InitialePublique));
}

void HandlersPresences::DuLieu(Reponse& w, const Requete& r, const Compte&) {
  const Instant maintenant = std::chrono::system_clock::now();
  auto l = LieuDeLaRoute(Lieux, r);
  if (!l) { return WriteRefus(w, l.error()); }
  auto ps = Depot.PresencesDuLieu(r.Ctx(), l->ID, maintenant);
  if (!ps) { return RepondreEchec(w, r, ps.error()); }
  std::vector<std::string> comptes;
  // The set only detects repeats while the vector keeps first-seen order: presences of accounts A,
  // B, A ask for the initials of A and B.
  std::set<std::string> vus;
  for (const Presence& p : *ps) {
    if (vus.insert(p.CompteID).second) { comptes.push_back(p.CompteID); }
  }
  // One read for every declarer, however many presences they hold.
  auto initiales = Pseudonymes.InitialesDe(r.Ctx(), comptes);
  if (!initiales) { return RepondreEchec(w, r, initiales.error()); }
  // Written into the body one presence after the other: no tree of the whole list beside it.
  std::string corps;
  // The writer fills corps in place, so the object and the array must both be closed before corps
  // is moved into the response.
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle("presences");
  e.Tableau();
  for (const Presence& p : *ps) {
    auto i = initiales->find(p.CompteID);
    // An account absent from the initials keeps its presence with an empty initial, so the array's
    // length still equals total.
    e.Valeur(presenceVue(p, i != initiales->end() ? i->second : std::string()));
  }
  e.FinTableau();
  e.Cle("total");
  e.Entier(static_cast<std::int64_t>(ps->size()));
  e.FinObjet();
  WriteJSONTexte(w, 200, std::move(corps));
}

void HandlersPresences::Revoquer(Reponse& w, const Requete& r, const Compte& c) {
  auto id = IDDeLURL(r, "id", Domaine::Presence);
  if (!id) { return WriteErr(w, 404, "présence introuvable"); }
  // Ownership is tested by the store along with the deletion, so no separate read is needed first.
  auto supprimee = Depot.SupprimerPresenceDuCompte(r.Ctx(), c.ID, *id);
  if (!supprimee) { return RepondreEchec(w, r, supprimee.error()); }
  // Someone else's presence answers as a missing one.
  if (!*supprimee) { return WriteErr(w, 404, "présence introuvable"); }
  boost::json::object o;
  o["id"] = EncoderID(Domaine::Presence, *id);
  o["statut"] = "annulee";
  WriteJSON(w, 200, o);
}

void EnregistrerRoutesPresences(Multiplexeur& mux, HandlersPresences& h, Gardes& g) {
  // The bound handlers keep a bare pointer to h, which must therefore outlive the multiplexer's
  // use of these routes.
  mux.Handle("POST /v0/lieux/{id}/presences", g.Conditions(std::bind_front(&HandlersPresences::Declarer, &h)));
  mux.Handle("GET /v0/lieux/{id}/presences", g.Membre(std::bind_front(&HandlersPresences::DuLieu, &h)));
  mux.Handle("DELETE /v0/presences/{id}", g.Auth(std::bind_front(&HandlersPresences::Revoquer, &h)));
}

}  // namespace coeur
