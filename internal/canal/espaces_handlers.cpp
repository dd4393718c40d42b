/*
 * Serves the routes under /v0/espaces, from opening and joining a space to excluding members and
 * handling personal invitations. A request reaches a HandlersCanal method through the guard that
 * EnregistrerRoutesCanal wraps around it. Routes with an {id} first go through AdhesionDeLaRoute,
 * which yields the space with the caller's active membership; actions kept for the animateur then
 * check the role, and only after that is a body decoded or anything written. Refusals travel as
 * Refus inside std::expected until a handler answers with them. The handlers change none of their
 * own members, so what lasts between requests lives in the repositories.
 */
#include "internal/canal/espaces_handlers.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/socle/bornes_texte.hpp"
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

namespace canal {

namespace json = boost::json;

namespace {

// OuvrirUnEspace demands only nom and type; danse, niveau and saison may stay empty.
struct creerEspaceReq {
  std::string Type{}, Nom{}, Danse{}, Niveau{}, Saison{};

  // Ties each JSON key to a member, so renaming a member leaves the wire format unchanged.
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("type", &creerEspaceReq::Type), Champ("nom", &creerEspaceReq::Nom),
                      Champ("danse", &creerEspaceReq::Danse), Champ("niveau", &creerEspaceReq::Niveau),
                      Champ("saison", &creerEspaceReq::Saison)};
  }
};

// One field that is not blank is enough.
struct rejoindreReq {
  std::string Code{}, Invitation{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("code", &rejoindreReq::Code), Champ("invitation", &rejoindreReq::Invitation)};
  }
};

// The target is named by email, whereas the member list shows only an encoded id and an initial.
struct exclureReq {
  std::string Email{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("email", &exclureReq::Email)}; }
};

struct ligneInvitationReq {
  std::string Nom{}, Prenom{}, Email{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &ligneInvitationReq::Nom), Champ("prenom", &ligneInvitationReq::Prenom),
                      Champ("email", &ligneInvitationReq::Email)};
  }
};

// One call carries a whole batch; EmettreInvitations bounds its size and refuses an empty one.
struct emettreInvitationsReq {
  std::vector<ligneInvitationReq> Invitations{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("invitations", &emettreInvitationsReq::Invitations)}; }
};

// Shared by AdhesionDeLaRoute and QuitterEspace so that their 404 answers stay word for word the
// same; a different text in one place would tell the cases apart.
constexpr std::string_view kIntrouvable = "espace introuvable";
constexpr std::string_view kErreurInterne = "erreur interne";
constexpr std::string_view kArchive = "cet espace est archivé";
constexpr std::string_view kExclu = "vous avez été exclu de cet espace";
// Serves both when the token is read as used and when another join uses it just before the write.
constexpr std::string_view kDejaServi = "cette invitation a déjà servi";
// The answer to someone joining with a token; kInvitationIntrouvable is the one an animateur gets
// when revoking by id.
constexpr std::string_view kInvitationInconnue = "invitation inconnue";
constexpr std::string_view kInvitationIntrouvable = "invitation introuvable";

// Returns an owned string, so the result stays valid after the request body it was cut from is
// gone.
std::string rogne(std::string_view s) { return std::string(RognerEspaces(s)); }

// Both joins end the same way: 200 for a membership already active, 201 for a new one.
json::object vueDejaMembre(const Espace& e) {
  return json::object{{"deja_membre", true}, {"espace_id", EncoderID(Domaine::Espace, e.ID)}};
}

// The statut here is that of the membership just gained, not e.Statut.
json::object vueRejoint(const Espace& e) {
  return json::object{{"espace_id", EncoderID(Domaine::Espace, e.ID)}, {"nom", e.Nom}, {"statut", "actif"}};
}

// Judged by the role on the membership, while MesEspaces compares the space's AnimateurID with the
// caller.
bool animateur(const EspaceEtAdhesion& g) { return g.A.Role == "animateur"; }

// The checks both joins make before writing: an archived space or an exclusion refuse; true when
// the caller is already an active member, so that nothing is written.
std::expected<bool, Refus> dejaMembre(const Requete& r, DepotEspaces& depot, const Espace& e, const Compte& c) {
  // Comes before the membership is read, so even an active member who joins an archived space
  // again gets this 409 and not the 200.
  if (e.Statut != "actif") { return std::unexpected(Refus{409, std::string(kArchive)}); }
  auto a = depot.AdhesionDe(r.Ctx(), e.ID, c.ID);
  if (!a) { return std::unexpected(RefusEchec(r, a.error(), kErreurInterne)); }
  if (*a && (*a)->Statut == "exclu") { return std::unexpected(Refus{403, std::string(kExclu)}); }
  // No membership, or one ended as "parti", gives false: someone who left may join again, unlike
  // someone excluded.
  return *a && (*a)->Statut == "actif";
}

}  // namespace

json::object EspaceVue(bool montrerCode, const Espace& e) {
  // Keys are inserted in alphabetical order, and a Boost.JSON object keeps insertion order.
  // MesEspaces and EspaceDetail append mon_role afterwards, which is why they call TrierCles.
  json::object o;
  // For other viewers the key is absent altogether, not null.
  if (montrerCode) { o["code_invitation"] = e.CodeInvitation; }
  o["cree_le"] = TempsRFC3339(e.CreeLe);
  o["danse"] = e.Danse;
  o["id"] = EncoderID(Domaine::Espace, e.ID);
  o["niveau"] = e.Niveau;
  o["nom"] = e.Nom;
  o["saison"] = e.Saison;
  o["statut"] = e.Statut;
  o["type"] = e.Type;
  return o;
}

json::object invitationVue(const Contexte& ctx, ComptesPseudonymes& comptes, Instant maintenant,
                           const InvitationEspace& i) {
  json::object o;
  // Reserves the key in its alphabetical place; InvitationsEspace later overwrites the value
  // without moving the key.
  o["billet_rembourse_le"] = nullptr;
  o["email"] = i.Email;
  o["emise_le"] = TempsRFC3339(i.EmiseLe);
  // Computed for the instant passed in, not copied from the stored Etat, so a list that passes the
  // same instant for its rows judges them alike.
  o["etat"] = i.EtatEffectif(maintenant);
  o["expire_le"] = TempsRFC3339(i.ExpireLe);
  o["id"] = EncoderID(Domaine::InvitationEspace, i.ID);
  o["jeton"] = i.Jeton;
  o["nom"] = i.Nom;
  o["prenom"] = i.Prenom;
  // Until someone has used the invitation there is no account to look up. Afterwards only the
  // initial is shown, never the account's id.
  if (i.UtiliseePar.empty()) {
    o["utilisee_par_initiale"] = nullptr;
  } else {
    o["utilisee_par_initiale"] = comptes.InitialePublique(ctx, i.UtiliseePar);
  }
  return o;
}

std::expected<EspaceEtAdhesion, Refus> AdhesionDeLaRoute(const Requete& r, const Compte& c, DepotEspaces& depot) {
  // Built once for the three cases that must look the same: an unusable id, an unknown space and a
  // caller who is not an active member.
  const Refus introuvable{404, std::string(kIntrouvable)};
  auto id = IDDeLURL(r, "id", Domaine::Espace);
  if (!id) { return std::unexpected(introuvable); }
  auto e = depot.EspaceParID(r.Ctx(), *id);
  // The outer std::expected holds a store failure and the inner optional an absence. Testing them
  // separately keeps an outage from passing for a missing space.
  if (!e) { return std::unexpected(RefusEchec(r, e.error(), kErreurInterne)); }
  if (!*e) { return std::unexpected(introuvable); }
  auto a = depot.AdhesionDe(r.Ctx(), *id, c.ID);
  if (!a) { return std::unexpected(RefusEchec(r, a.error(), kErreurInterne)); }
  // Never joined, left or excluded: the same answer as a space that does not exist, so nobody
  // outside learns which spaces there are.
  if (!*a || (*a)->Statut != "actif") { return std::unexpected(introuvable); }
  // The first star opens the expected, the second the optional; both were checked above, and the
  // values are moved out because the locals end here.
  return EspaceEtAdhesion{std::move(**e), std::move(**a)};
}

// Calling an empty std::function throws std::bad_function_call, hence the test before the call.
Instant HandlersCanal::maintenant() const { return Horloge ? Horloge() : std::chrono::system_clock::now(); }

void HandlersCanal::OuvrirUnEspace(Reponse& w, const Requete& r, const Compte& c) {
  constexpr std::string_view kRequis = "nom et type (cours|stage) requis";
  auto req = DecoderCorps<creerEspaceReq>(r);
  // A body that cannot be decoded and a name made only of spaces get the same answer.
  if (!req || RognerEspaces(req->Nom).empty()) { return WriteErr(w, 400, kRequis); }
  // Compared as sent: " cours" and "Cours" are refused.
  if (req->Type != "cours" && req->Type != "stage") { return WriteErr(w, 400, kRequis); }
  // The texts are trimmed before they are measured, so surrounding spaces neither count against
  // the bounds nor reach the store. Type needs no trimming, having matched one of two exact
  // values.
  Espace ouvert{.AnimateurID = c.ID,
                .Type = req->Type,
                .Nom = rogne(req->Nom),
                .Danse = rogne(req->Danse),
                .Niveau = rogne(req->Niveau),
                .Saison = rogne(req->Saison)};
  if (auto refus = TexteTropLong({{"nom", ouvert.Nom, BorneNom},
                                  {"danse", ouvert.Danse, BorneLibelle},
                                  {"niveau", ouvert.Niveau, BorneLibelle},
                                  {"saison", ouvert.Saison, BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  auto e = Depot.CreerEspace(r.Ctx(), ouvert);
  if (!e) { return RepondreEchec(w, r, e.error(), "création impossible"); }
  // Built from the space the store returned, not from the local one, which was never given an ID
  // or a code. The caller has just opened the space, so the code is shown.
  WriteJSON(w, 201, EspaceVue(true, *e));
}

void HandlersCanal::MesEspaces(Reponse& w, const Requete& r, const Compte& c) {
  // The account id is copied into the closure instead of captured by reference, since rows may be
  // rendered after this method has returned.
  auto vue = [moi = c.ID](const EspaceDuMembre& m) {
    json::object v = EspaceVue(m.E.AnimateurID == moi, m.E);
    v["mon_role"] = m.Role;
    TrierCles(v);
    return v;
  };
  // The first repository method yields the start of the list, the second loads rows by id for what
  // follows, and the ID member links a row to its id.
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotEspaces::DebutEspacesDuCompte,
                                    &DepotEspaces::EspacesParAdhesions, &EspaceDuMembre::ID),
                       "espaces", vue);
}

void HandlersCanal::RejoindreUnEspace(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<rejoindreReq>(r);
  // A body that failed to decode becomes two empty strings and so ends in the same 400 as a body
  // with both fields blank.
  const std::string code = req ? rogne(req->Code) : std::string();
  const std::string jeton = req ? rogne(req->Invitation) : std::string();
  if (code.empty() && jeton.empty()) { return WriteErr(w, 400, "code d'invitation ou invitation personnelle requis"); }
  // The token alone admits: the code is ignored and no verified-member check is made.
  auto j = jeton.empty() ? rejoindreParCode(r, c, code) : rejoindreParInvitation(r, c, jeton);
  if (!j) { return WriteRefus(w, j.error()); }
  if (j->DejaMembre) { return WriteJSON(w, 200, vueDejaMembre(j->E)); }
  WriteJSON(w, 201, vueRejoint(j->E));
}

// Goes from the cheapest refusal to the write: verified caller, quota, code lookup, archive and
// membership checks, then the join itself. Only an unknown or set-aside code costs the caller an
// attempt.
std::expected<HandlersCanal::jonction, Refus> HandlersCanal::rejoindreParCode(const Requete& r, const Compte& c,
                                                                             const std::string& code) {
  // Before the code is looked up, so an unverified caller cannot probe codes.
  if (!MembreVerifie(c)) {
    return std::unexpected(Refus{403, "action réservée aux membres vérifiés (email et téléphone confirmés)",
                                 "membre_non_verifie"});
  }
  // Each lookup is counted as a miss before it is made, and a code that names a space is given
  // back: guesses sent together are bounded as well as guesses sent one after the other.
  auto ticket = AdmettreAuQuota(r, Quotas, c.ID, QuotaCodesManques);
  if (!ticket) { return std::unexpected(std::move(ticket.error())); }
  auto e = Depot.EspaceParCode(r.Ctx(), code);
  if (!e) {
    // A failed lookup says nothing about the code, so the attempt is given back.
    RendreAuQuota(r, Quotas, *ticket);
    return std::unexpected(RefusEchec(r, e.error(), kErreurInterne));
  }
  // A set-aside code reads exactly as one no space holds.
  if (!*e || (CodeEcarte && CodeEcarte(code))) { return std::unexpected(Refus{404, "code d'invitation invalide"}); }
  // Given back before the membership checks, so a right code costs nothing even when the space is
  // archived or the caller excluded.
  RendreAuQuota(r, Quotas, *ticket);
  auto deja = dejaMembre(r, Depot, **e, c);
  if (!deja) { return std::unexpected(std::move(deja.error())); }
  // Nothing is written for an active member; the flag makes RejoindreUnEspace answer 200 instead
  // of 201.
  if (*deja) { return jonction{std::move(**e), true}; }
  auto rejointe = Depot.RejoindreEspace(r.Ctx(), (*e)->ID, c.ID, "membre");
  if (!rejointe) { return std::unexpected(RefusEchec(r, rejointe.error(), "impossible de rejoindre")); }
  // Excluded between the read above and this write: the exclusion stands.
  if (!*rejointe) { return std::unexpected(Refus{403, std::string(kExclu)}); }
  return jonction{std::move(**e), false};
}

std::expected<HandlersCanal::jonction, Refus> HandlersCanal::rejoindreParInvitation(const Requete& r, const Compte& c,
                                                                                   const std::string& jeton) {
  // One instant serves both the state check and the write, so the two cannot disagree about expiry
  // because time passed between them.
  const Instant t = maintenant();
  const Refus inconnue{404, std::string(kInvitationInconnue)};
  const Refus dejaServi{409, std::string(kDejaServi)};
  auto i = Depot.InvitationParJeton(r.Ctx(), jeton);
  if (!i) { return std::unexpected(RefusEchec(r, i.error(), kErreurInterne)); }
  // A revoked token reads like one that never existed.
  if (!*i || (*i)->Etat == "revoquee") { return std::unexpected(inconnue); }
  const std::string etat = (*i)->EtatEffectif(t);
  if (etat == "expiree") {
    return std::unexpected(Refus{409, "cette invitation a expiré — demande un nouveau lien"});
  }
  // Reached before the membership check, so someone who joined with this very token and sends it
  // again gets this 409, not the "deja_membre" answer.
  if (etat == "utilisee") { return std::unexpected(dejaServi); }
  auto e = Depot.EspaceParID(r.Ctx(), (*i)->EspaceID);
  if (!e) { return std::unexpected(RefusEchec(r, e.error(), kErreurInterne)); }
  if (!*e) { return std::unexpected(inconnue); }
  // An invitation is not consumed here: it stays valid for someone else.
  auto deja = dejaMembre(r, Depot, **e, c);
  if (!deja) { return std::unexpected(std::move(deja.error())); }
  if (*deja) { return jonction{std::move(**e), true}; }
  // The reads above may be out of date by now, so the store's own result decides whether the join
  // took place.
  auto usage = Depot.UtiliserInvitation(r.Ctx(), (*i)->ID, (*e)->ID, c.ID, t);
  if (!usage) { return std::unexpected(RefusEchec(r, usage.error(), "impossible de rejoindre")); }
  // Only Rejoint leaves the switch and reaches the success below. The two other results repeat
  // refusals given above, for a token used or a caller excluded in the meantime.
  switch (*usage) {
    case UsageInvitation::DejaServie: return std::unexpected(dejaServi);
    case UsageInvitation::Exclu: return std::unexpected(Refus{403, std::string(kExclu)});
    case UsageInvitation::Rejoint: break;
  }
  return jonction{std::move(**e), false};
}

void HandlersCanal::EspaceDetail(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  // The entry code goes only to the animateur; an ordinary member gets the same view without it.
  json::object v = EspaceVue(animateur(*g), g->E);
  v["mon_role"] = g->A.Role;
  TrierCles(v);
  WriteJSON(w, 200, v);
}

void HandlersCanal::MembresEspace(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  // Later pages are written once this call returned: their views hold nothing of the request.
  auto vue = [&comptes = Comptes, ctx = ContexteDesPages(r.Ctx())](const Adhesion& a) {
    // Members see each other through an encoded id, an initial and a role, with no name or email.
    return json::object{{"compte_id", EncoderID(Domaine::Compte, a.CompteID)},
                        {"initiale", comptes.InitialePublique(ctx, a.CompteID)},
                        {"role", a.Role}};
  };
  RepondreListeEnPages(
      w, r,
      ListeDuDepot(Depot, g->E.ID, &DepotEspaces::DebutMembresDeLEspace, &DepotEspaces::AdhesionsParIDs, &Adhesion::ID),
      "membres", vue);
}

void HandlersCanal::QuitterEspace(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  // Checked before the write, so a space is not left without its animateur by this route.
  if (animateur(*g)) { return WriteErr(w, 400, "l'animateur n'abandonne pas son espace ; il l'archive"); }
  // The status "parti" lets the person join again later, where "exclu" would bar both ways of
  // joining.
  auto fait = Depot.TerminerAdhesion(r.Ctx(), g->E.ID, c.ID, "parti");
  if (!fait) { return RepondreEchec(w, r, fait.error(), "impossible de quitter"); }
  // Excluded since the gate let the request in: the exclusion stands, and the caller is out, as the
  // gate now answers.
  if (!*fait) { return WriteErr(w, 404, kIntrouvable); }
  WriteJSON(w, 200, json::object{{"espace_id", EncoderID(Domaine::Espace, g->E.ID)}, {"statut", "parti"}});
}

void HandlersCanal::ArchiverUnEspace(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur peut archiver l'espace"); }
  // Archiving ends no membership here, and AdhesionDeLaRoute looks at the membership's status, not
  // the space's. Members can therefore still open an archived space, while joins and new
  // invitations are refused.
  if (auto ok = Depot.ArchiverEspace(r.Ctx(), g->E.ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "archivage impossible");
  }
  WriteJSON(w, 200, json::object{{"id", EncoderID(Domaine::Espace, g->E.ID)}, {"statut", "archive"}});
}

void HandlersCanal::ExclureMembre(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  // Before the body is read.
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur peut exclure un membre"); }
  auto req = DecoderCorps<exclureReq>(r);
  if (!req || RognerEspaces(req->Email).empty()) { return WriteErr(w, 400, "email du membre à exclure requis"); }
  // The address is normalised before the lookup, so the form in which it was typed need not match
  // exactly.
  auto cible = Comptes.ParEmail(r.Ctx(), NormaliserEmail(req->Email));
  if (!cible) { return RepondreEchec(w, r, cible.error(), kErreurInterne); }
  // An unknown address and the caller's own get the same 400. The second case keeps the animateur
  // from excluding themselves.
  if (!*cible || (*cible)->ID == c.ID) { return WriteErr(w, 400, "membre invalide"); }
  auto a = Depot.AdhesionDe(r.Ctx(), g->E.ID, (*cible)->ID);
  if (!a) { return RepondreEchec(w, r, a.error(), kErreurInterne); }
  // Someone who has already left cannot be excluded, so leaving first keeps the way back open.
  if (!*a || (*a)->Statut != "actif") { return WriteErr(w, 404, "cette personne n'est pas membre actif"); }
  if (auto ok = Depot.TerminerAdhesion(r.Ctx(), g->E.ID, (*cible)->ID, "exclu"); !ok) {
    return RepondreEchec(w, r, ok.error(), "exclusion impossible");
  }
  WriteJSON(w, 200, json::object{{"espace_id", EncoderID(Domaine::Espace, g->E.ID)},
                                 {"exclu", EncoderID(Domaine::Compte, (*cible)->ID)}});
}

void HandlersCanal::RegenererCode(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur peut régénérer le code"); }
  // Made here and handed to the store, so the answer can carry it without reading the space again.
  const std::string code = NouveauCodeEspace();
  if (auto ok = Depot.RegenererCodeEspace(r.Ctx(), g->E.ID, code); !ok) {
    return RepondreEchec(w, r, ok.error(), "régénération impossible");
  }
  WriteJSON(w, 200, json::object{{"code_invitation", code}, {"id", EncoderID(Domaine::Espace, g->E.ID)}});
}

void HandlersCanal::EmettreInvitations(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur invite dans son espace"); }
  // An archived space is refused before the body is decoded, whatever the batch holds.
  if (g->E.Statut != "actif") { return WriteErr(w, 409, "un espace archivé n'invite plus personne"); }
  auto req = DecoderCorps<emettreInvitationsReq>(r);
  if (!req || req->Invitations.empty()) {
    return WriteErr(w, 400, "au moins une invitation (nom, prénom ou email) est requise");
  }
  // Tested before the lines are trimmed and copied, so an oversized batch costs no work per line.
  if (req->Invitations.size() > plafondInvitationsParAppel) {
    return WriteErr(w, 400,
                    fmt::format("{} invitations au maximum par envoi — découpe ta liste", plafondInvitationsParAppel));
  }
  // Every line is checked before the single write below: one bad line refuses the whole batch and
  // no invitation is created.
  std::vector<Invite> lignes;
  lignes.reserve(req->Invitations.size());
  for (const ligneInvitationReq& l : req->Invitations) {
    Invite i{rogne(l.Nom), rogne(l.Prenom), rogne(l.Email)};
    // One field with text is enough: a line with nom "", prenom "Léa" and email " " passes, while
    // three blank fields refuse the call.
    if (i.Nom.empty() && i.Prenom.empty() && i.Email.empty()) {
      return WriteErr(w, 400, "une ligne d'invitation est vide (ni nom, ni prénom, ni email)");
    }
    if (auto refus = TexteTropLong(
            {{"nom", i.Nom, BorneNom}, {"prenom", i.Prenom, BorneNom}, {"email", i.Email, BorneAdresse}})) {
      return WriteErr(w, 400, *refus);
    }
    lignes.push_back(std::move(i));
  }
  auto creees = Depot.CreerInvitations(r.Ctx(), g->E.ID, lignes);
  if (!creees) { return RepondreEchec(w, r, creees.error(), "émission impossible"); }
  // Read once, so that all the invitations of the batch are shown as of the same moment.
  const Instant t = maintenant();
  json::array vues;
  for (const InvitationEspace& i : *creees) { vues.push_back(invitationVue(r.Ctx(), Comptes, t, i)); }
  WriteJSON(w, 201, json::object{{"invitations", std::move(vues)}});
}

void HandlersCanal::InvitationsEspace(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur voit les invitations de son espace"); }
  // Each page's refunds are read with it, before any of its rows is written: a failed read answers
  // 500 with no row on the first page and cuts the answer on a later one. One question per order.
  using Remboursements = std::map<std::string, std::optional<Instant>>;
  // Shared ownership, because the page loaders fill this map and the row view reads it, and both
  // may run after this method has returned.
  auto vus = std::make_shared<Remboursements>();
  auto rembourses = [&billetterie = Billetterie, vus](
                        const Contexte& ctx, const std::vector<InvitationEspace>& page) -> std::optional<Erreur> {
    for (const InvitationEspace& i : page) {
      // An invitation without an order has nothing to ask about, and an order met earlier, even on
      // a previous page, is not asked about again. Three invitations on one order cost one call.
      if (i.CommandeVueID.empty() || vus->contains(i.CommandeVueID)) { continue; }
      auto quand = billetterie.RemboursementDe(ctx, i.CommandeVueID);
      if (!quand) { return quand.error(); }
      // Orders that were not refunded are stored too, with an empty value; without that entry they
      // would be asked about again at each invitation.
      vus->emplace(i.CommandeVueID, *quand);
    }
    return std::nullopt;
  };
  // The first loader reads the opening page and the second the later ones by id. Both fill the
  // refund map before handing their page over, which is what lets the view read the map without a
  // failure case.
  ListeEnPages<InvitationEspace> liste(
      [&d = Depot, id = g->E.ID, rembourses](
          const Contexte& ctx, const BornePage& b) -> std::expected<DebutDeListe<InvitationEspace>, Erreur> {
        auto debut = d.DebutInvitationsDeLEspace(ctx, id, b);
        if (!debut) { return debut; }
        if (auto e = rembourses(ctx, debut->Page)) { return std::unexpected(std::move(*e)); }
        return debut;
      },
      [&d = Depot, rembourses](const Contexte& ctx, const std::vector<std::string>& ids,
                               const BornePage& b) -> std::expected<std::vector<InvitationEspace>, Erreur> {
        auto page = d.InvitationsParIDs(ctx, ids, b);
        if (!page) { return page; }
        if (auto e = rembourses(ctx, *page)) { return std::unexpected(std::move(*e)); }
        return page;
      },
      &InvitationEspace::ID);
  // The instant is copied into the view, so an invitation on the last page is judged at the same
  // moment as one on the first.
  auto vue = [&comptes = Comptes, ctx = ContexteDesPages(r.Ctx()), t = maintenant(), vus](const InvitationEspace& i) {
    json::object v = invitationVue(ctx, comptes, t, i);
    // An invitation without an order finds no entry, since empty ids are never stored. An entry
    // with an empty value means no refund, and the field stays null in both cases.
    if (auto it = vus->find(i.CommandeVueID); it != vus->end() && it->second) {
      v["billet_rembourse_le"] = TempsRFC3339(*it->second);
    }
    return v;
  };
  RepondreListeEnPages(w, r, std::move(liste), "invitations", vue);
}

void HandlersCanal::RevoquerUneInvitation(Reponse& w, const Requete& r, const Compte& c) {
  auto g = AdhesionDeLaRoute(r, c, Depot);
  if (!g) { return WriteRefus(w, g.error()); }
  if (!animateur(*g)) { return WriteErr(w, 403, "seul l'animateur révoque une invitation"); }
  auto iid = IDDeLURL(r, "iid", Domaine::InvitationEspace);
  if (!iid) { return WriteErr(w, 404, kInvitationIntrouvable); }
  auto invitations = Depot.InvitationsDeLEspace(r.Ctx(), g->E.ID);
  if (!invitations) { return RepondreEchec(w, r, invitations.error(), kErreurInterne); }
  // Looked up among this space's own: another space's invitation is not found here.
  auto i = std::find_if(invitations->begin(), invitations->end(),
                        [&](const InvitationEspace& x) { return x.ID == *iid; });
  if (i == invitations->end()) { return WriteErr(w, 404, kInvitationIntrouvable); }
  constexpr std::string_view kServie =
      "cette invitation a déjà servi — sortir un membre est un autre geste (l'exclusion)";
  // Looks at the stored Etat, not the effective one, so an invitation that has merely expired can
  // still be revoked.
  if (i->Etat == "utilisee") { return WriteErr(w, 409, kServie); }
  auto revoquee = Depot.RevoquerInvitation(r.Ctx(), i->ID);
  if (!revoquee) { return RepondreEchec(w, r, revoquee.error(), "révocation impossible"); }
  // Used by a join since the list was read: it stays used.
  if (!*revoquee) { return WriteErr(w, 409, kServie); }
  WriteJSON(w, 200, json::object{{"etat", "revoquee"}, {"id", EncoderID(Domaine::InvitationEspace, i->ID)}});
}

// The bound handlers keep the bare address of h, so h must outlive the multiplexer. The wildcard
// names {id} and {iid} must match those that the handlers pass to IDDeLURL.
void EnregistrerRoutesCanal(Multiplexeur& mux, HandlersCanal& h, Gardes& g) {
  using H = HandlersCanal;
  // Opening a space is the only route here behind g.Conditions; the others use g.Auth.
  mux.Handle("POST /v0/espaces", g.Conditions(std::bind_front(&H::OuvrirUnEspace, &h)));
  mux.Handle("GET /v0/espaces", g.Auth(std::bind_front(&H::MesEspaces, &h)));
  mux.Handle("POST /v0/espaces/rejoindre", g.Auth(std::bind_front(&H::RejoindreUnEspace, &h)));
  mux.Handle("GET /v0/espaces/{id}", g.Auth(std::bind_front(&H::EspaceDetail, &h)));
  mux.Handle("GET /v0/espaces/{id}/membres", g.Auth(std::bind_front(&H::MembresEspace, &h)));
  mux.Handle("POST /v0/espaces/{id}/quitter", g.Auth(std::bind_front(&H::QuitterEspace, &h)));
  mux.Handle("POST /v0/espaces/{id}/archiver", g.Auth(std::bind_front(&H::ArchiverUnEspace, &h)));
  mux.Handle("POST /v0/espaces/{id}/exclure", g.Auth(std::bind_front(&H::ExclureMembre, &h)));
  mux.Handle("POST /v0/espaces/{id}/code", g.Auth(std::bind_front(&H::RegenererCode, &h)));
  mux.Handle("POST /v0/espaces/{id}/invitations", g.Auth(std::bind_front(&H::EmettreInvitations, &h)));
  mux.Handle("GET /v0/espaces/{id}/invitations", g.Auth(std::bind_front(&H::InvitationsEspace, &h)));
  mux.Handle("POST /v0/espaces/{id}/invitations/{iid}/revoquer",
             g.Auth(std::bind_front(&H::RevoquerUneInvitation, &h)));
}

}  // namespace canal
