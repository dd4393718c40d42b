/*
 * Answers the HTTP requests on contact links and video shares, and binds their routes along with
 * those of moderation. A handler receives the account from its route's guard, loads the link,
 * share or video named by the path through a helper that returns either the record or a ready
 * refusal, checks the caller's role and the record's state, then calls the store and answers with
 * a JSON view. Contacts come first: a share needs an established link, and breaking the link
 * revokes the shares. Nothing is locked between a handler's read and its write, so the store's own
 * conditions settle races.
 */
#include "internal/social/partages_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/utf8.hpp"

namespace social {

namespace json = boost::json;

namespace {

struct proposerReq {
  std::string Email{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("email", &proposerReq::Email)}; }
};

struct partagerReq {
  std::string BeneficiaireEmail{};
  std::vector<std::string> Actions{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("beneficiaire_email", &partagerReq::BeneficiaireEmail),
                      Champ("actions", &partagerReq::Actions)};
  }
};

constexpr std::string_view kLienIntrouvable = "lien introuvable";
constexpr std::string_view kPartageIntrouvable = "partage introuvable";
constexpr std::string_view kVideoIntrouvable = "vidéo introuvable";
constexpr std::string_view kAucunMembre = "aucun membre avec cet email";

// Keys in byte order. Another account shows only as its public identifier and initial.
json::object lienVue(const LienContact& l, const std::string& lecteurID, const std::string& initiale) {
  // A reader who is not the proposer is taken for the recipient, so callers must pass a party to
  // the link. The initial must be that of the other account, the one whose identifier is shown.
  const bool proposant = l.ProposantID == lecteurID;
  json::object avec;
  avec["id"] = EncoderID(Domaine::Compte, proposant ? l.DestinataireID : l.ProposantID);
  avec["initiale"] = initiale;
  json::object o;
  o["avec"] = std::move(avec);
  o["id"] = EncoderID(Domaine::Contact, l.ID);
  o["role"] = proposant ? "proposant" : "destinataire";
  o["statut"] = l.Statut;
  return o;
}

// Splits as ContientAction does: "voir,copier" gives two items. An empty string would give one
// empty item, not an empty array, but PartagerVideo stores what normaliserActions returns, which
// holds at least "voir".
json::array actionsVue(std::string_view actions) {
  json::array a;
  std::size_t debut = 0;
  while (true) {
    const std::size_t virgule = actions.find(',', debut);
    a.emplace_back(actions.substr(debut, virgule == std::string_view::npos ? virgule : virgule - debut));
    if (virgule == std::string_view::npos) { return a; }
    debut = virgule + 1;
  }
}

// The owner's view; the owner's list adds the beneficiary's initial.
json::object partageVue(const Partage& p, const std::optional<std::string>& beneficiaire = std::nullopt) {
  json::object o;
  o["actions"] = actionsVue(p.Actions);
  // The key is absent, not null, when no initial is passed, as after a creation.
  if (beneficiaire) { o["beneficiaire"] = *beneficiaire; }
  o["beneficiaire_id"] = EncoderID(Domaine::Compte, p.BeneficiaireID);
  o["cree_le"] = TempsRFC3339(p.CreeLe);
  o["id"] = EncoderID(Domaine::Partage, p.ID);
  o["statut"] = p.Statut;
  o["video_id"] = EncoderID(Domaine::Video, p.VideoID);
  return o;
}

// A link of which the caller is a party, whatever its status.
std::expected<LienContact, Refus> lienDeLaRoute(const Requete& r, const Compte& c, DepotSocial& depot) {
  // One refusal serves for a bad identifier, an unknown link and a link between two other
  // accounts, so the answer never tells an outsider that the link exists.
  const Refus introuvable{404, std::string(kLienIntrouvable)};
  auto id = IDDeLURL(r, "id", Domaine::Contact);
  if (!id) { return std::unexpected(introuvable); }
  auto l = depot.LienParID(r.Ctx(), *id);
  if (!l) { return std::unexpected(RefusEchec(r, l.error())); }
  if (!*l || ((*l)->ProposantID != c.ID && (*l)->DestinataireID != c.ID)) { return std::unexpected(introuvable); }
  return std::move(**l);
}

// The share named by the path wildcard "id" when `visible` admits it for the caller: the same 404
// for a bad identifier, no share and a share the caller may not use.
template <class Visible>
std::expected<Partage, Refus> partageDeLaRoute(const Requete& r, DepotSocial& depot, Visible visible) {
  const Refus introuvable{404, std::string(kPartageIntrouvable)};
  auto id = IDDeLURL(r, "id", Domaine::Partage);
  if (!id) { return std::unexpected(introuvable); }
  auto p = depot.PartageParID(r.Ctx(), *id);
  if (!p) { return std::unexpected(RefusEchec(r, p.error())); }
  // The empty case is tested first because the predicate receives the dereferenced share.
  if (!*p || !visible(**p)) { return std::unexpected(introuvable); }
  return std::move(**p);
}

}  // namespace

// Refusals that need no write come first, so a blank e-mail, an unknown member or a
// self-invitation never takes a quota ticket. Once the ticket is granted, a proposal that fails
// must return it.
void HandlersSocial::ProposerContact(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<proposerReq>(r);
  if (!req || RognerEspaces(req->Email).empty()) { return WriteErr(w, 400, "email requis"); }
  auto trouve = Comptes.ParEmail(r.Ctx(), NormaliserEmail(req->Email));
  if (!trouve) { return RepondreEchec(w, r, trouve.error()); }
  if (!*trouve) { return WriteErr(w, 404, kAucunMembre); }
  if ((*trouve)->ID == c.ID) { return WriteErr(w, 400, "on ne s'ajoute pas soi-même en contact"); }
  // Only a proposal written counts: a refused one is given back.
  auto ticket = AdmettreAuQuota(r, Quotas, c.ID, QuotaContacts);
  if (!ticket) { return WriteRefus(w, ticket.error()); }
  // No lookup first: the store refuses a second live link of the pair, even one proposed meanwhile.
  auto lien = Depot.ProposerContact(r.Ctx(), c.ID, (*trouve)->ID);
  if (!lien) {
    // Done before the answer is chosen, so that both the 409 and a store failure give the ticket
    // back.
    RendreAuQuota(r, Quotas, *ticket);
    if (lien.error().est(ErrLienExiste)) { return WriteErr(w, 409, ErrLienExiste.message); }
    return RepondreEchec(w, r, lien.error(), "invitation impossible");
  }
  WriteJSON(w, 201, lienVue(*lien, c.ID, (*trouve)->InitialePublique));
}

void HandlersSocial::MesContacts(Reponse& w, const Requete& r, const Compte& c) {
  // The views of later pages are made after this call returned: they hold nothing of the request.
  auto vue = [&comptes = Comptes, ctx = ContexteDesPages(r.Ctx()), moi = c.ID](const LienContact& l) {
    // Same choice of party as in lienVue: the initial looked up here and the identifier written
    // there must belong to one account.
    const std::string& autre = l.ProposantID == moi ? l.DestinataireID : l.ProposantID;
    return lienVue(l, moi, comptes.InitialePublique(ctx, autre));
  };
  RepondreListeEnPages(
      w, r, ListeDuDepot(Depot, c.ID, &DepotSocial::DebutLiensDuCompte, &DepotSocial::LiensParIDs, &LienContact::ID),
      "contacts", vue);
}

void HandlersSocial::AccepterContact(Reponse& w, const Requete& r, const Compte& c) {
  auto l = lienDeLaRoute(r, c, Depot);
  if (!l) { return WriteRefus(w, l.error()); }
  // The proposer also passes lienDeLaRoute, so the role is checked here. A 403 reveals nothing new
  // to a party to the link.
  if (l->DestinataireID != c.ID) { return WriteErr(w, 403, "seul le destinataire de l'invitation peut l'accepter"); }
  // This test uses the state read above and may be out of date. Of two acceptances sent together,
  // both can pass it, but the store turns "propose" into "etabli" once: the other gets false and
  // the 409 below.
  if (l->Statut != "propose") { return WriteErr(w, 409, "invitation déjà traitée"); }
  auto accepte = Depot.AccepterContact(r.Ctx(), l->ID);
  if (!accepte) { return RepondreEchec(w, r, accepte.error(), "acceptation impossible"); }
  // Broken between the read and the write: the break stands.
  if (!*accepte) { return WriteErr(w, 409, "invitation déjà traitée"); }
  WriteJSON(w, 200, json::object{{"id", EncoderID(Domaine::Contact, l->ID)}, {"statut", "etabli"}});
}

// Either party may break the link at any status: the proposer withdraws an invitation, the
// recipient declines it, or one of them ends an established link. Breaking it again answers 200 as
// well. The store revokes the shares between the two accounts in the same transaction, so no
// separate revocation belongs here.
void HandlersSocial::RompreContact(Reponse& w, const Requete& r, const Compte& c) {
  auto l = lienDeLaRoute(r, c, Depot);
  if (!l) { return WriteRefus(w, l.error()); }
  if (auto ok = Depot.RompreContact(r.Ctx(), l->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "rupture impossible");
  }
  WriteJSON(w, 200, json::object{{"id", EncoderID(Domaine::Contact, l->ID)}, {"statut", "rompu"}});
}

// The checks on ownership, restriction and contact must all stay ahead of CreerPartage: neither
// store's code for it looks at the link or at the moderation state.
void HandlersSocial::PartagerVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Videos.MiennePourPartage(r, c);
  if (!v) { return WriteRefus(w, v.error()); }
  if (Restreinte(*v)) {
    return WriteErr(w, 403,
                    "cette vidéo a été restreinte à la suite d'un signalement — elle ne peut plus être partagée");
  }
  auto req = DecoderCorps<partagerReq>(r);
  if (!req || RognerEspaces(req->BeneficiaireEmail).empty()) { return WriteErr(w, 400, "beneficiaire_email requis"); }
  // No action at all gives "voir", ["Copier"] gives "voir,copier", and ["voir", "supprimer"] is
  // refused whole with a 400.
  auto actions = normaliserActions(req->Actions);
  if (!actions) { return WriteErr(w, 400, "action inconnue (attendu : voir, copier)"); }
  auto trouve = Comptes.ParEmail(r.Ctx(), NormaliserEmail(req->BeneficiaireEmail));
  if (!trouve) { return RepondreEchec(w, r, trouve.error()); }
  if (!*trouve) { return WriteErr(w, 404, kAucunMembre); }
  auto etabli = Depot.ContactEtabli(r.Ctx(), c.ID, (*trouve)->ID);
  if (!etabli) { return RepondreEchec(w, r, etabli.error()); }
  // Also the caller's own address: no link ever joins an account to itself.
  if (!*etabli) { return WriteErr(w, 403, "le partage n'est possible qu'avec un contact établi"); }
  // The identifier, status and creation time are left empty because the store sets them; the
  // answer is built from the record it returns.
  auto p = Depot.CreerPartage(
      r.Ctx(), {.ProprietaireID = c.ID, .BeneficiaireID = (*trouve)->ID, .VideoID = v->ID, .Actions = *actions});
  if (!p) { return RepondreEchec(w, r, p.error(), "partage impossible"); }
  WriteJSON(w, 201, partageVue(*p));
}

// Restriction is not tested here, so the owner of a restricted video still sees its shares,
// revoked ones included, and can find those left to revoke.
void HandlersSocial::PartagesDeVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Videos.MiennePourPartage(r, c);
  if (!v) { return WriteRefus(w, v.error()); }
  auto vue = [&comptes = Comptes, ctx = ContexteDesPages(r.Ctx())](const Partage& p) {
    return partageVue(p, comptes.InitialePublique(ctx, p.BeneficiaireID));
  };
  RepondreListeEnPages(
      w, r, ListeDuDepot(Depot, v->ID, &DepotSocial::DebutPartagesDeVideo, &DepotSocial::PartagesParIDs, &Partage::ID),
      "partages", vue);
}

void HandlersSocial::PartagesRecus(Reponse& w, const Requete& r, const Compte& c) {
  // A later page's views run once this request is gone: a failed read is logged under its method and
  // path, all they keep of it.
  Requete journal;
  journal.Methode = r.Methode;
  journal.Chemin = r.Chemin;
  // Comptes and Videos are captured by reference and must outlive the pages still to be read,
  // while the context and the journal belong to the closure. Returning nullopt drops the share
  // from the list.
  auto vue = [&comptes = Comptes, &videos = Videos, ctx = ContexteDesPages(r.Ctx()),
              journal = std::move(journal)](const Partage& p) -> std::optional<json::value> {
    auto v = videos.RelireLaVideoPartagee(ctx, p.VideoID);
    // A failed read costs only its own share: it is logged and the other shares are still shown.
    if (!v) { Journaliser(journal, v.error()); }
    // A share that cannot be shown now is left out without a word; it is still active.
    if (!v || !*v || Restreinte(**v)) { return std::nullopt; }
    json::object o;
    o["actions"] = actionsVue(p.Actions);
    o["de"] = comptes.InitialePublique(ctx, p.ProprietaireID);
    o["id"] = EncoderID(Domaine::Partage, p.ID);
    o["video"] = videos.Vue(**v);
    return o;
  };
  // The page reads must be the pair made for received shares: PartagesRecusParIDs leaves out a
  // share revoked since the list began, whereas PartagesParIDs serves the owner's list, where
  // revoked shares belong.
  RepondreListeEnPages(
      w, r,
      ListeDuDepot(Depot, c.ID, &DepotSocial::DebutPartagesRecus, &DepotSocial::PartagesRecusParIDs, &Partage::ID),
      "partages", vue);
}

// ResoudrePartage and CopierPartage both start here and read the share anew on each call, so a
// revocation holds from the next request on.
std::expected<Partage, Refus> HandlersSocial::partageBeneficie(const Requete& r, const Compte& c) {
  // The owner, a third account and a revoked share all get the same 404.
  return partageDeLaRoute(r, Depot, [&](const Partage& p) { return p.BeneficiaireID == c.ID && p.Statut == "actif"; });
}

void HandlersSocial::ResoudrePartage(Reponse& w, const Requete& r, const Compte& c) {
  auto p = partageBeneficie(r, c);
  if (!p) { return WriteRefus(w, p.error()); }
  auto v = Videos.RelireLaVideoPartagee(r.Ctx(), p->VideoID);
  if (!v) { return RepondreEchec(w, r, v.error()); }
  // The video may have been restricted or have disappeared since it was shared, and the share
  // stays "actif" all the same. The text is the one partageBeneficie refuses with, so the
  // beneficiary cannot tell these cases from a revocation.
  if (!*v || Restreinte(**v)) { return WriteErr(w, 404, kPartageIntrouvable); }
  auto marqueurs = Videos.MarqueursDeLaVideo(r.Ctx(), p->VideoID);
  if (!marqueurs) { return RepondreEchec(w, r, marqueurs.error()); }
  json::object o;
  o["actions"] = actionsVue(p->Actions);
  o["de"] = Comptes.InitialePublique(r.Ctx(), p->ProprietaireID);
  o["marqueurs"] = std::move(*marqueurs);
  o["video"] = Videos.Vue(**v);
  WriteJSON(w, 200, o);
}

void HandlersSocial::CopierPartage(Reponse& w, const Requete& r, const Compte& c) {
  auto p = partageBeneficie(r, c);
  if (!p) { return WriteRefus(w, p.error()); }
  // A 403 rather than a 404: the caller is the beneficiary of an active share and can already read
  // its actions. "voir" alone stops here, "voir,copier" goes on.
  if (!ContientAction(p->Actions, "copier")) { return WriteErr(w, 403, "ce partage n'autorise pas la copie"); }
  auto v = Videos.RelireLaVideoPartagee(r.Ctx(), p->VideoID);
  // Unlike in ResoudrePartage, a failed read is only logged, and the caller gets the same 404 as
  // for a missing or restricted video.
  if (!v) { Journaliser(r, v.error()); }
  if (!v || !*v || Restreinte(**v)) { return WriteErr(w, 404, kVideoIntrouvable); }
  // The copy is a new record owned by the caller, so revoking the share later does not withdraw
  // it.
  auto copie = Videos.CopierChezMoi(r.Ctx(), **v, c.ID);
  if (!copie) { return RepondreEchec(w, r, copie.error(), "copie impossible"); }
  WriteJSON(w, 201, Videos.Vue(*copie));
}

void HandlersSocial::RevoquerPartage(Reponse& w, const Requete& r, const Compte& c) {
  // The beneficiary ends shares by breaking the link, never one by one.
  auto p = partageDeLaRoute(r, Depot, [&](const Partage& x) { return x.ProprietaireID == c.ID; });
  if (!p) { return WriteRefus(w, p.error()); }
  // The status is not tested first: the store leaves an already revoked share as it is, so
  // repeating the call still answers 200 and keeps the first revocation's time.
  if (auto ok = Depot.RevoquerPartage(r.Ctx(), p->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "révocation impossible");
  }
  WriteJSON(w, 200, json::object{{"id", EncoderID(Domaine::Partage, p->ID)}, {"statut", "revoque"}});
}

// The guard chosen here decides who reaches a handler, since the handlers do not check the
// account's standing themselves. Membre covers proposing, accepting and sharing; Auth covers the
// reads as well as breaking, revoking, copying and reporting; Admin covers the two moderation
// routes. Each binding keeps the bare pointer &h, so h must outlive the multiplexer's use of the
// routes.
void EnregistrerRoutesSocial(Multiplexeur& mux, HandlersSocial& h, Gardes& g) {
  mux.Handle("POST /v0/contacts", g.Membre(std::bind_front(&HandlersSocial::ProposerContact, &h)));
  mux.Handle("GET /v0/contacts", g.Auth(std::bind_front(&HandlersSocial::MesContacts, &h)));
  mux.Handle("POST /v0/contacts/{id}/accepter", g.Membre(std::bind_front(&HandlersSocial::AccepterContact, &h)));
  mux.Handle("DELETE /v0/contacts/{id}", g.Auth(std::bind_front(&HandlersSocial::RompreContact, &h)));
  mux.Handle("POST /v0/videos/{id}/partages", g.Membre(std::bind_front(&HandlersSocial::PartagerVideo, &h)));
  mux.Handle("GET /v0/videos/{id}/partages", g.Auth(std::bind_front(&HandlersSocial::PartagesDeVideo, &h)));
  // The path "recus" also fits the {id} pattern of the next route: the literal one must win, or
  // the word would be read as a share identifier.
  mux.Handle("GET /v0/partages/recus", g.Auth(std::bind_front(&HandlersSocial::PartagesRecus, &h)));
  mux.Handle("GET /v0/partages/{id}", g.Auth(std::bind_front(&HandlersSocial::ResoudrePartage, &h)));
  mux.Handle("POST /v0/partages/{id}/copier", g.Auth(std::bind_front(&HandlersSocial::CopierPartage, &h)));
  mux.Handle("DELETE /v0/partages/{id}", g.Auth(std::bind_front(&HandlersSocial::RevoquerPartage, &h)));
  mux.Handle("POST /v0/partages/{id}/signaler", g.Auth(std::bind_front(&HandlersSocial::SignalerPartage, &h)));
  mux.Handle("GET /v0/admin/signalements", g.Admin(std::bind_front(&HandlersSocial::ListerSignalements, &h)));
  mux.Handle("POST /v0/admin/videos/{id}/moderation", g.Admin(std::bind_front(&HandlersSocial::ModererVideo, &h)));
}

}  // namespace social
