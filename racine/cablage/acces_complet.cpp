/*
 * Lists, creates and withdraws full-access grants for administrators, keeping no state of its own:
 * the handlers work on the depot bound at registration. Grants leave through one view, which
 * encodes the identifier for its domain, and an identifier in a path is decoded against that same
 * domain before the store is asked. Input the handlers reject is answered before any store call,
 * and a store error without a status of its own here goes to RepondreEchec.
 */
#include "racine/cablage/acces_complet.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <utility>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "racine/depot/composite.hpp"
#include "racine/serveur.hpp"

std::map<std::string, bornes::AccesComplet> accesCompletAmorce() {
  bornes::AccesComplet a{.ID = NouvelUUID(),
                         .Email = std::string(EmailFondateur),
                         .Motif = std::string(MotifFondateur),
                         .AccordeLe = std::chrono::system_clock::now()};
  // Copied before the grant is moved from, so the map key and the ID inside the value are the same
  // string.
  std::string id = a.ID;
  return {{std::move(id), std::move(a)}};
}

boost::json::object accesCompletVue(const bornes::AccesComplet& a) {
  return {{"id", EncoderID(Domaine::AccesComplet, a.ID)},
          {"email", a.Email},
          {"motif", a.Motif},
          {"accorde_le", TempsRFC3339(a.AccordeLe)}};
}

namespace {

struct AccorderReq {
  std::string Email{};
  std::string Motif{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("email", &AccorderReq::Email), Champ("motif", &AccorderReq::Motif)};
  }
};

void handleAdminAccesComplet(bornes::DepotAccesComplet& depot, Reponse& w, const Requete& r) {
  RepondreListeEnPages(w, r,
                       ListeDeToutLeDepot(depot, &bornes::DepotAccesComplet::DebutAccesComplet,
                                          &bornes::DepotAccesComplet::AccesCompletParIDs, &bornes::AccesComplet::ID),
                       "acces_complet", accesCompletVue);
}

void handleAdminAccorderAccesComplet(bornes::DepotAccesComplet& depot, Reponse& w, const Requete& r) {
  auto req = DecoderCorps<AccorderReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Tested on the normalised form: an address that normalises to nothing counts as missing. No
  // check here requires a motive.
  if (NormaliserEmail(req->Email).empty()) { return WriteErr(w, 400, "email requis"); }
  // The address is measured as normalised, the motive as sent.
  if (auto refus = TexteTropLong({{"email", NormaliserEmail(req->Email), BorneAdresse},
                                  {"motif", req->Motif, BorneTextePublic}})) {
    return WriteErr(w, 400, *refus);
  }
  // The motive is kept as sent, untrimmed; the store normalises the address.
  auto accorde = depot.AccorderAccesComplet(r.Ctx(), bornes::AccesComplet{.Email = req->Email, .Motif = req->Motif});
  if (!accorde) {
    // Only a duplicate address gets its own answer, 409.
    if (accorde.error().est(bornes::ErrEmailPris)) { return WriteErr(w, 409, "cet email a déjà l'accès complet"); }
    return RepondreEchec(w, r, accorde.error());
  }
  WriteJSON(w, 201, accesCompletVue(*accorde));
}

void handleAdminRetirerAccesComplet(bornes::DepotAccesComplet& depot, Reponse& w, const Requete& r) {
  // Another domain's identifier never reaches the store: it is a grant that does not exist.
  std::optional<std::string> id = IDDeLURL(r, "id", Domaine::AccesComplet);
  if (!id) { return WriteErr(w, 404, "accès complet introuvable"); }
  auto retire = depot.RetirerAccesComplet(r.Ctx(), *id);
  if (!retire) { return RepondreEchec(w, r, retire.error()); }
  // False is not an error: the store withdrew nothing. The 404 is the same as for an identifier
  // that does not decode.
  if (!*retire) { return WriteErr(w, 404, "accès complet introuvable"); }
  WriteJSON(w, 200, boost::json::object{{"id", EncoderID(Domaine::AccesComplet, *id)}, {"retire", true}});
}

}  // namespace

void enregistrerRoutesAccesComplet(Multiplexeur& mux, Serveur& s) {
  // The lambdas below capture the depot object itself, not this local name, so they stay valid
  // after the return for as long as the server's depot lives.
  bornes::DepotAccesComplet& depot = *s.depot;
  mux.Handle("GET /v0/admin/acces-complet",
             s.Admin([&depot](Reponse& w, const Requete& r, const Compte&) { handleAdminAccesComplet(depot, w, r); }));
  mux.Handle("POST /v0/admin/acces-complet", s.Admin([&depot](Reponse& w, const Requete& r, const Compte&) {
    handleAdminAccorderAccesComplet(depot, w, r);
  }));
  mux.Handle("DELETE /v0/admin/acces-complet/{id}", s.Admin([&depot](Reponse& w, const Requete& r, const Compte&) {
    handleAdminRetirerAccesComplet(depot, w, r);
  }));
}
