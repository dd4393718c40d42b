#include "racine/transverse/admin.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "racine/cablage/acces_complet.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/rattrapages_images.hpp"

boost::json::object compteAdminVue(const Compte& c) {
  boost::json::object o;
  o["cree_le"] = TempsRFC3339(c.CreeLe);
  o["email"] = c.EmailPrincipal;
  o["email_verifie"] = c.EmailVerifie;
  o["id"] = EncoderID(Domaine::Compte, c.ID);
  o["initiale_publique"] = c.InitialePublique;
  o["membre_verifie"] = MembreVerifie(c);
  o["prenom"] = c.Prenom;
  o["statut"] = c.Statut;
  o["telephone_verifie"] = c.TelephoneVerifie;
  TrierCles(o);
  return o;
}

// The back office's lists grow with the whole user base: read a page at a time as the client takes them.
void HandlersAdmin::ListerLesComptes(Reponse& w, const Requete& r, const Compte&) const {
  RepondreListeEnPages(w, r,
                       ListeDeToutLeDepot(Comptes, &identite::DepotComptes::DebutTousLesComptes,
                                          &identite::DepotComptes::ComptesParIDs, &Compte::ID),
                       "comptes", compteAdminVue);
}

void HandlersAdmin::CompterLesComptes(Reponse& w, const Requete& r, const Compte&) const {
  auto tous = Comptes.TousLesComptes(r.Ctx());
  if (!tous) { return RepondreEchec(w, r, tous.error()); }
  // A deleted account counts among the accounts, not among the suspended ones.
  const auto verifies = std::ranges::count_if(*tous, [](const Compte& c) { return MembreVerifie(c); });
  const auto suspendus = std::ranges::count_if(*tous, [](const Compte& c) { return c.Statut == "suspendu"; });
  auto lieux = Statistiques.NombreDeLieux(r.Ctx());
  if (!lieux) { return RepondreEchec(w, r, lieux.error()); }
  boost::json::object o;
  o["comptes"] = tous->size();
  o["comptes_suspendus"] = suspendus;
  o["comptes_verifies"] = verifies;
  o["lieux"] = *lieux;
  WriteJSON(w, 200, o);
}

void HandlersAdmin::SuspendreUnCompte(Reponse& w, const Requete& r, const Compte& admin) const {
  auto id = IDDeLURL(r, "id", Domaine::Compte);
  if (!id) { return WriteErr(w, 404, "compte introuvable"); }
  // Decided before any read: an administrator could otherwise lock the back office for good.
  if (*id == admin.ID) { return WriteErr(w, 400, "un administrateur ne se suspend pas lui-même"); }
  auto c = Comptes.CompteParID(r.Ctx(), *id);
  if (!c) { return RepondreEchec(w, r, c.error()); }
  if (!*c) { return WriteErr(w, 404, "compte introuvable"); }
  if (auto ok = Comptes.SuspendreCompte(r.Ctx(), *id); !ok) {
    return RepondreEchec(w, r, ok.error(), "suspension impossible");
  }
  // The account's sessions stay: the guards reread the account on each request and refuse it.
  boost::json::object o;
  o["id"] = EncoderID(Domaine::Compte, *id);
  o["statut"] = "suspendu";
  WriteJSON(w, 200, o);
}

void HandlersAdmin::VerifierUnCompte(Reponse& w, const Requete& r, const Compte& admin) const {
  auto id = IDDeLURL(r, "id", Domaine::Compte);
  if (!id) { return WriteErr(w, 404, "compte introuvable"); }
  auto c = Comptes.CompteParID(r.Ctx(), *id);
  if (!c) { return RepondreEchec(w, r, c.error()); }
  if (!*c) { return WriteErr(w, 404, "compte introuvable"); }
  // Two separate writes: when the second fails, the e-mail flag already set stays set.
  if (auto ok = Comptes.MarquerEmailVerifie(r.Ctx(), *id); !ok) {
    return RepondreEchec(w, r, ok.error(), "vérification impossible");
  }
  if (auto ok = Comptes.MarquerTelephoneVerifie(r.Ctx(), *id); !ok) {
    return RepondreEchec(w, r, ok.error(), "vérification impossible");
  }
  Journal("admin: compte {} vérifié par l'équipe ({})", *id, admin.EmailPrincipal);
  boost::json::object o;
  o["email_verifie"] = true;
  o["id"] = EncoderID(Domaine::Compte, *id);
  o["membre_verifie"] = true;
  o["telephone_verifie"] = true;
  WriteJSON(w, 200, o);
}

void HandlersAdmin::ListerLesObjetsOrphelins(Reponse& w, const Requete& r, const Compte&) const {
  auto journal = ListeDeToutLeDepot(Orphelins, &identite::DepotOrphelins::DebutObjetsOrphelins,
                                    &identite::DepotOrphelins::ObjetsOrphelinsParCles, &identite::ObjetOrphelin::Cle);
  RepondreListeEnPages(w, r, std::move(journal), "objets", [](const identite::ObjetOrphelin& o) {
    boost::json::object vue;
    vue["cle"] = o.Cle;
    vue["cree_le"] = TempsRFC3339(o.CreeLe);
    vue["motif"] = o.Motif;
    return vue;
  });
}

namespace {

// Built once at start-up; the routes hold it. The expired reservations and the dimension
// catch-up belong to the storage and catch-up groups, registered here among the back office's.
struct groupeAdmin {
  explicit groupeAdmin(Serveur& s)
      : admin{*s.depot, *s.depot, *s.depot},
        stockage(s.operationsStockage),
        rattrapage(handlersRattrapageVignettes(s)) {}
  groupeAdmin(const groupeAdmin&) = delete;
  groupeAdmin& operator=(const groupeAdmin&) = delete;

  HandlersAdmin admin;
  std::shared_ptr<const groupeStockage> stockage;  // the server's
  HandlersRattrapageVignettes rattrapage;
};

}  // namespace

void enregistrerRoutesAdmin(Multiplexeur& mux, Serveur& s) {
  auto g = std::make_shared<const groupeAdmin>(s);
  multiplexeurQuiRetient retient(mux, g);
  Multiplexeur& m = retient;
  const HandlersAdmin& h = g->admin;
  const solo::HandlersStockage& stockage = g->stockage->handlers;
  m.Handle("GET /v0/admin/comptes", s.Admin(std::bind_front(&HandlersAdmin::ListerLesComptes, &h)));
  m.Handle("GET /v0/admin/stats", s.Admin(std::bind_front(&HandlersAdmin::CompterLesComptes, &h)));
  m.Handle("POST /v0/admin/comptes/{id}/suspendre", s.Admin(std::bind_front(&HandlersAdmin::SuspendreUnCompte, &h)));
  m.Handle("POST /v0/admin/comptes/{id}/verifier", s.Admin(std::bind_front(&HandlersAdmin::VerifierUnCompte, &h)));
  // The three full-access grant routes, in their place.
  enregistrerRoutesAccesComplet(mux, s);
  m.Handle("GET /v0/admin/objets-orphelins", s.Admin(std::bind_front(&HandlersAdmin::ListerLesObjetsOrphelins, &h)));
  m.Handle("GET /v0/admin/depots-expires",
           s.Admin(std::bind_front(&solo::HandlersStockage::ListerLesDepotsExpires, &stockage)));
  m.Handle("POST /v0/admin/depots-expires/purger",
           s.Admin(std::bind_front(&solo::HandlersStockage::PurgerLesDepotsExpires, &stockage)));
  // Pixel sizes of older videos, read from their thumbnails.
  m.Handle("POST /v0/admin/videos/dimensions/rattraper",
           s.Admin(std::bind_front(&HandlersRattrapageVignettes::RattraperLesDimensions, &g->rattrapage)));
}
