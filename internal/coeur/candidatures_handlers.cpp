/*
 * Serves the HTTP routes of applications and of the training sessions they lead to. A handler
 * loads the record named by the path through a helper that also checks the caller's right to it,
 * then validates the body, writes through Depot and answers JSON. Helpers return a Refus that the
 * handler writes as it stands. Where the time matters, one instant is read at the start and used
 * throughout the request. AccepterCandidature and OuvrirLaSession must keep their order of writes
 * and reads, since together they ensure that an accepted candidate gets a place when both run at
 * once.
 */
#include "internal/coeur/candidatures_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <map>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

struct candidaterReq {
  std::string Message{};
  std::string Role{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("message", &candidaterReq::Message), Champ("role", &candidaterReq::Role)};
  }
};

struct refuserReq {
  std::string Formule{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("formule", &refuserReq::Formule)}; }
};

// A DureeMin of 0 and an empty LieuID mean none; a zero Creneau is refused by corpsDeSession.
struct creerSessionReq {
  Instant Creneau{};  // the zero time counts as absent
  int DureeMin = 0;
  std::string LieuID{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("creneau", &creerSessionReq::Creneau), Champ("duree_min", &creerSessionReq::DureeMin),
                      Champ("lieu_id", &creerSessionReq::LieuID)};
  }
};

// An application's new status, as every decision on it answers.
boost::json::object vueStatut(const std::string& id, std::string_view statut,
                              std::optional<std::string_view> formule = std::nullopt) {
  boost::json::object o;
  // Only a refusal passes a formula; for an acceptance or a withdrawal the key is left out, not
  // set to null.
  if (formule) { o["formule"] = *formule; }
  o["id"] = EncoderID(Domaine::Candidature, id);
  o["statut"] = statut;
  return o;
}

constexpr std::string_view kCandidatureIntrouvable = "candidature introuvable";

// The application of the path's {id}, whoever's it is.
std::expected<Candidature, Refus> candidatureDeLaRoute(const Requete& r, DepotCandidatures& depot) {
  // A malformed identifier and an unknown one get this same 404, so the answer does not tell them
  // apart.
  const Refus introuvable{404, std::string(kCandidatureIntrouvable)};
  auto id = IDDeLURL(r, "id", Domaine::Candidature);
  if (!id) { return std::unexpected(introuvable); }
  auto c = depot.CandidatureParID(r.Ctx(), *id);
  // The outer expected says whether the read worked, the inner optional whether a row was found.
  // They must be tested in this order, as a failed read has no optional to look into.
  if (!c) { return std::unexpected(RefusEchec(r, c.error())); }
  if (!*c) { return std::unexpected(introuvable); }
  return **c;
}

// The application of the path's {id} as its candidate sees it.
std::expected<Candidature, Refus> candidatureEmise(const Requete& r, DepotCandidatures& depot, const Compte& moi) {
  auto lire = [&](const std::string& id) { return depot.CandidatureParID(r.Ctx(), id); };
  // The last argument gives PossedeDeLURL the account an application belongs to, here its
  // candidate; the organiser's side goes through candidatureRecue instead.
  return PossedeDeLURL(r, moi, Domaine::Candidature, kCandidatureIntrouvable, lire,
                       [](const Candidature& c) -> const std::string& { return c.CandidatID; });
}

// Why a waiting application can no longer be answered.
Refus dejaRepondue(const Candidature& c, Instant maintenant) {
  // Only a lapsed deadline has its own wording; every other status shares the one below. The
  // instant must be the one that judged the application, or the reason could disagree with the
  // refusal.
  if (c.StatutEffectif(maintenant) == "expiree") {
    return Refus{409, "cette candidature a expiré (48 h sans réponse)"};
  }
  return Refus{409, "cette candidature a déjà reçu une réponse"};
}

// A waiting application of one of the caller's announcements: one to another's announcement
// answers the 404 of an unknown one.
std::expected<Candidature, Refus> candidatureRecue(const Requete& r, DepotCandidaturesComplet& depot, const Compte& moi,
                                                   Instant maintenant) {
  auto c = candidatureDeLaRoute(r, depot);
  if (!c) { return c; }
  auto lire = [&](const std::string& id) { return depot.AnnonceParID(r.Ctx(), id); };
  // An application does not hold its organiser, so ownership is checked on the announcement it
  // points to. The not-found text is still the application's, which keeps the existence of someone
  // else's application hidden.
  auto a = DuCompte(r, moi, c->AnnonceID, kCandidatureIntrouvable, lire,
                    [](const Annonce& x) -> const std::string& { return x.OrganisateurID; });
  if (!a) { return std::unexpected(a.error()); }
  // The status is looked at only after ownership is settled; the other way round, a 409 would tell
  // a stranger that the application exists and has been closed.
  if (c->StatutEffectif(maintenant) != "envoyee") { return std::unexpected(dejaRepondue(*c, maintenant)); }
  return c;
}

// The answer lands only on a still waiting application; otherwise the refusal its new state gives.
std::expected<void, Refus> repondre(const Requete& r, DepotCandidatures& depot, const Candidature& c,
                                      const std::string& statut, const std::string& formule, Instant maintenant,
                                      std::string_view echec) {
  // The caller's earlier check may be out of date by now, so the store tests the waiting state
  // again as part of the write, and its boolean decides.
  auto ecrit = depot.RepondreCandidature(r.Ctx(), c.ID, statut, formule, maintenant);
  if (!ecrit) { return std::unexpected(RefusEchec(r, ecrit.error(), echec)); }
  if (*ecrit) { return {}; }
  // Nothing was written, so the copy in c is stale and a fresh read gives the reason. If the
  // candidate withdrew after candidatureRecue read envoyee, the write returns false, the row now
  // says retiree, and the organiser gets a 409 instead of a false success.
  auto relue = depot.CandidatureParID(r.Ctx(), c.ID);
  if (!relue) { return std::unexpected(RefusEchec(r, relue.error())); }
  if (!*relue) { return std::unexpected(Refus{404, std::string(kCandidatureIntrouvable)}); }
  return std::unexpected(dejaRepondue(**relue, maintenant));
}

std::expected<creerSessionReq, Refus> corpsDeSession(const Requete& r) {
  auto req = DecoderCorps<creerSessionReq>(r);
  // One refusal covers an unreadable body, a missing slot and a negative duration. A duration of 0
  // passes, as it means none. The test of req comes first because the other two look inside it.
  if (!req || req->Creneau == Instant{} || req->DureeMin < 0) {
    return std::unexpected(Refus{400, "un créneau daté est requis"});
  }
  return *req;
}

// The place of the body: an empty identifier is none; any existing place will do.
std::expected<std::string, Refus> lieuDuCorps(const Requete& r, Lieux& lieux, const std::string& brut) {
  // The empty string goes straight into SessionEntrainement::LieuID, where it also means no place,
  // so callers need no special case.
  if (brut.empty()) { return std::string(); }
  const Refus introuvable{404, "lieu introuvable"};
  auto id = IDDuCorps(Domaine::Lieu, brut);
  if (!id) { return std::unexpected(introuvable); }
  auto l = lieux.LieuParID(r.Ctx(), *id);
  if (!l) { return std::unexpected(RefusEchec(r, l.error())); }
  if (!*l) { return std::unexpected(introuvable); }
  // Returns the decoded identifier, the form the store uses, and not the text of the body.
  return *id;
}

// The caller's own participation travels with the session, so ConfirmerParticipation and
// RejouerSession can test its status without a second read.
struct sessionDuParticipant {
  SessionEntrainement Session{};
  Participation Moi{};
};

// The session of the path's {id}, seen only by its invited or confirmed participants.
std::expected<sessionDuParticipant, Refus> sessionDeLaRoute(const Requete& r, DepotSessionsEntrainement& depot,
                                                            const Compte& moi) {
  const Refus introuvable{404, "session introuvable"};
  auto id = IDDeLURL(r, "id", Domaine::SessionEntrainement);
  if (!id) { return std::unexpected(introuvable); }
  auto s = depot.SessionEntrainementParID(r.Ctx(), *id);
  if (!s) { return std::unexpected(RefusEchec(r, s.error())); }
  if (!*s) { return std::unexpected(introuvable); }
  // The organiser needs no exception here, because creating a session also records the organiser
  // as a confirmed participant.
  auto p = depot.ParticipationDe(r.Ctx(), *id, moi.ID);
  if (!p) { return std::unexpected(RefusEchec(r, p.error())); }
  // A stranger and someone who has withdrawn get the same 404 as for an unknown session. A
  // withdrawn participant therefore cannot confirm again through this path; a new invitation by
  // AjouterParticipation has to come first.
  if (!*p || (*p)->Statut == "desistee") { return std::unexpected(introuvable); }
  return sessionDuParticipant{std::move(**s), std::move(**p)};
}

// The status is the one the call has just set: the session's for AnnulerSession, the caller's
// participation for DesisterParticipation.
boost::json::object vueStatutSession(const std::string& id, std::string_view statut) {
  return boost::json::object{{"id", EncoderID(Domaine::SessionEntrainement, id)}, {"statut", statut}};
}

// Keys in ascending order; withdrawn participants are left out; `initiale` gives an account's.
boost::json::object vueSession(const std::vector<Participation>& ps,
                               const std::function<std::string(const std::string&)>& initiale,
                               const SessionEntrainement& s) {
  boost::json::array participants;
  std::int64_t confirmes = 0;
  for (const Participation& p : ps) {
    if (p.Statut == "desistee") { continue; }
    if (p.Statut == "confirmee") { ++confirmes; }
    participants.push_back(boost::json::object{{"compte_id", EncoderID(Domaine::Compte, p.CompteID)},
                                               {"initiale", initiale(p.CompteID)},
                                               {"statut", p.Statut}});
  }
  // Taken before the array is moved into the object below, after which its size could no longer be
  // relied on. With four participations, one desistee, two confirmee and one pressentie, listes is
  // 3 and confirmes 2, which gives 1 still pressentie.
  const auto listes = static_cast<std::int64_t>(participants.size());
  boost::json::object o;
  // The announcement, place, organiser and replayed session may each be empty, hence the OuNil
  // form; the session's own identifier is always encoded.
  o["annonce_id"] = EncoderIDOuNil(Domaine::Annonce, s.AnnonceID);
  o["cree_le"] = TempsRFC3339(s.CreeLe);
  o["creneau"] = TempsRFC3339(s.Creneau);
  o["duree_min"] = s.DureeMin == 0 ? boost::json::value(nullptr) : boost::json::value(s.DureeMin);
  o["id"] = EncoderID(Domaine::SessionEntrainement, s.ID);
  o["lieu_id"] = EncoderIDOuNil(Domaine::Lieu, s.LieuID);
  o["organisateur_id"] = EncoderIDOuNil(Domaine::Compte, s.OrganisateurID);
  o["participants"] = std::move(participants);
  o["participants_confirmes"] = confirmes;
  o["participants_pressentis"] = listes - confirmes;
  o["rejouee_de"] = EncoderIDOuNil(Domaine::SessionEntrainement, s.RejoueeDe);
  o["statut"] = s.Statut;
  return o;
}

// A session of the account's list with what its view shows, read when its page is: a later page's
// view has no request left to read from.
struct sessionLue : SessionEntrainement {
  std::vector<Participation> Participations{};
  std::map<std::string, std::string> Initiales{};  // by account; one that could not be read is missing
};

}  // namespace

std::string HandlersCandidatures::initialeDe(const Requete& r, const std::string& compteID) {
  auto compte = Comptes.ParID(r.Ctx(), compteID);
  // An initial is not worth failing a whole view: a read error is logged and, like an account that
  // no longer exists, gives an empty string.
  if (!compte) {
    Journaliser(r, compte.error());
    return {};
  }
  return *compte ? (*compte)->InitialePublique : std::string();
}

boost::json::object HandlersCandidatures::sessionVue(const Requete& r, const std::vector<Participation>& ps,
                                                     const SessionEntrainement& s) {
  // Reads one account per listed participant, which suits a single session. The list of sessions
  // fetches its initials in one batch instead.
  return vueSession(ps, [&](const std::string& compteID) { return initialeDe(r, compteID); }, s);
}

void HandlersCandidatures::Candidater(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceDeLaRoute(r, Depot);
  if (!a) { return WriteRefus(w, a.error()); }
  // An announcement that is no longer visible and one whose circle the caller cannot reach answer
  // the same 404. The circle is checked only for a visible announcement.
  if (!a->Visible(maintenant) || !CercleAtteignable(r, *a, c, Cercles)) {
    return WriteErr(w, 404, "annonce introuvable");
  }
  if (a->OrganisateurID == c.ID) { return WriteErr(w, 400, "on ne candidate pas à sa propre annonce"); }
  auto req = DecoderCorps<candidaterReq>(r);
  // A body that cannot be decoded becomes an empty message, so the next test refuses it. That
  // return is what makes the later uses of req->Role valid: do not move them above it.
  const std::string message = req ? std::string(RognerEspaces(req->Message)) : std::string();
  if (message.empty()) { return WriteErr(w, 400, "présente-toi en une phrase (message requis)"); }
  // The bound applies to the trimmed message, which is also the text stored, so surrounding spaces
  // do not count.
  if (DepasseBorne(message, longueurMaxMessage)) {
    return WriteErr(w, 400, "une phrase suffit — 280 caractères au maximum");
  }
  if (!roleProposeValide(req->Role)) { return WriteErr(w, 400, "role : leader | follower | les_deux (ou rien)"); }
  auto existante = Depot.CandidatureDe(r.Ctx(), a->ID, c.ID);
  if (!existante) { return RepondreEchec(w, r, existante.error()); }
  if (*existante) {
    // The effective status matters here: an unanswered application past its deadline is still
    // stored as envoyee, and the raw value would block a new attempt with a 409.
    const std::string statut = (*existante)->StatutEffectif(maintenant);
    if (statut == "envoyee" || statut == "acceptee") { return WriteErr(w, 409, "ta candidature est déjà là"); }
    if (statut == "refusee_douce") {
      return WriteErr(w, 409, "l'organisatrice a déjà répondu à ta candidature");
    }
  }
  // Reached with no earlier application, or with one that is expiree or retiree. In the second
  // case the store reuses the row under its old identifier, so the pair still has a single
  // application.
  auto cree = Depot.CreerCandidature(
      r.Ctx(), Candidature{.AnnonceID = a->ID, .CandidatID = c.ID, .Message = message, .RolePropose = req->Role},
      maintenant);
  if (!cree) { return RepondreEchec(w, r, cree.error(), "candidature impossible"); }
  WriteJSON(w, 201, CandidatureVueCandidat(maintenant, *cree));
}

void HandlersCandidatures::CandidaturesAnnonce(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceOrganisee(r, Depot, c);
  if (!a) { return WriteRefus(w, a.error()); }
  // Later pages are written once this call returned: their views hold nothing of the request.
  auto vue = [&comptes = Comptes, ctx = ContexteDesPages(r.Ctx()), maintenant](const Candidature& x) {
    // The lookup uses the captured ctx and not the request's. One instant serves all the pages, so
    // an application is not judged at different times within the same list. An unreadable account
    // is logged and leaves the initial empty.
    auto compte = comptes.ParID(ctx, x.CandidatID);
    if (!compte) { Journal("candidature {} : initiale illisible : {}", x.ID, compte.error().Message()); }
    return CandidatureVueOrganisateur(compte && *compte ? (*compte)->InitialePublique : std::string(), maintenant, x);
  };
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, a->ID, &DepotCandidatures::DebutCandidaturesDeLAnnonce,
                                    &DepotCandidatures::CandidaturesParIDs, &Candidature::ID),
                       "candidatures", vue);
}

void HandlersCandidatures::MesCandidatures(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotCandidatures::DebutCandidaturesEmises,
                                    &DepotCandidatures::CandidaturesParIDs, &Candidature::ID),
                       "candidatures",
                       [maintenant](const Candidature& x) { return CandidatureVueCandidat(maintenant, x); });
}

void HandlersCandidatures::AccepterCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto x = candidatureRecue(r, Depot, c, maintenant);
  if (!x) { return WriteRefus(w, x.error()); }
  // The stored formula is empty, as an acceptance carries none. The write can still be refused if
  // the application stopped waiting since it was read.
  if (auto f = repondre(r, Depot, *x, "acceptee", "", maintenant, "réponse impossible"); !f) {
    return WriteRefus(w, f.error());
  }
  // The answer is stored first: a session opened meanwhile finds it, or is found here.
  auto session = Depot.SessionParAnnonce(r.Ctx(), x->AnnonceID);
  if (!session) { return RepondreEchec(w, r, session.error()); }
  // With no session yet there is nothing to join: OuvrirLaSession will pick up the stored
  // acceptance. A cancelled session takes no new participant.
  if (*session && (*session)->Statut != "annulee") {
    // OuvrirLaSession may have added the same candidate at the same time. That does no harm, since
    // the store keeps an existing pressentie or confirmee participation as it is.
    if (auto p = Depot.AjouterParticipation(r.Ctx(), (*session)->ID, x->CandidatID); !p) {
      return RepondreEchec(w, r, p.error());
    }
  }
  WriteJSON(w, 200, vueStatut(x->ID, "acceptee"));
}

void HandlersCandidatures::RefuserCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto x = candidatureRecue(r, Depot, c, maintenant);
  // The application is settled before the body is read, so an unknown or closed one answers 404 or
  // 409 even when the formula is wrong as well.
  if (!x) { return WriteRefus(w, x.error()); }
  auto req = DecoderCorps<refuserReq>(r);
  if (!req || !formuleValide(req->Formule)) {
    return WriteErr(w, 400, "formule requise : session_complete | niveau_plus_homogene | creneau_ne_convient_plus");
  }
  if (auto f = repondre(r, Depot, *x, "refusee_douce", req->Formule, maintenant, "réponse impossible"); !f) {
    return WriteRefus(w, f.error());
  }
  WriteJSON(w, 200, vueStatut(x->ID, "refusee_douce", req->Formule));
}

void HandlersCandidatures::RetirerCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto x = candidatureEmise(r, Depot, c);
  if (!x) { return WriteRefus(w, x.error()); }
  // The candidate's own view decides, also when an answer lands between the read and the write.
  for (int essai = 0; essai < 2; ++essai) {
    // The first turn normally ends the matter. If the organiser accepts between the read and the
    // write, nothing is written, the application is read again, and the second turn sees acceptee
    // and answers with that reason.
    const std::string statut = x->StatutEffectif(maintenant);
    // Withdrawing twice succeeds twice, so a client can repeat the request after losing the
    // answer.
    if (statut == "retiree") { return WriteJSON(w, 200, vueStatut(x->ID, "retiree")); }
    if (statut == "acceptee") {
      return WriteErr(w, 409, "candidature acceptée — le retrait se fait en se désistant de la session");
    }
    // What remains here is expiree or refusee_douce, neither of which can be withdrawn.
    if (statut != "envoyee") { return WriteErr(w, 409, "cette candidature est déjà close"); }
    auto ecrit = Depot.RepondreCandidature(r.Ctx(), x->ID, "retiree", "", maintenant);
    if (!ecrit) { return RepondreEchec(w, r, ecrit.error(), "retrait impossible"); }
    if (*ecrit) { return WriteJSON(w, 200, vueStatut(x->ID, "retiree")); }
    x = candidatureEmise(r, Depot, c);
    if (!x) { return WriteRefus(w, x.error()); }
  }
  // Reached when both turns found the application waiting and neither write landed; the limit of
  // two keeps the request from looping.
  WriteErr(w, 409, "cette candidature est déjà close");
}

void HandlersCandidatures::OuvrirLaSession(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceOrganisee(r, Depot, c);
  if (!a) { return WriteRefus(w, a.error()); }
  // Uses the status at this instant, so an announcement that has run out is refused along with a
  // cancelled one.
  if (a->StatutEffectif(maintenant) != "active") {
    return WriteErr(w, 409, "une annonce annulée ou expirée n'ouvre plus de session");
  }
  auto req = corpsDeSession(r);
  if (!req) { return WriteRefus(w, req.error()); }
  auto lieu = lieuDuCorps(r, Depot, req->LieuID);
  if (!lieu) { return WriteRefus(w, lieu.error()); }
  auto existante = Depot.SessionParAnnonce(r.Ctx(), a->ID);
  if (!existante) { return RepondreEchec(w, r, existante.error()); }
  // Any session blocks a new one, even a cancelled one, because SessionParAnnonce returns it
  // whatever its status.
  if (*existante) { return WriteErr(w, 409, "une session existe déjà pour cette annonce"); }
  auto cs = Depot.CandidaturesDeLAnnonce(r.Ctx(), a->ID);
  if (!cs) { return RepondreEchec(w, r, cs.error()); }
  std::vector<std::string> invites;
  for (const Candidature& x : *cs) {
    // The stored status is enough: the clock only ever turns envoyee into expiree and never
    // changes acceptee.
    if (x.Statut == "acceptee") { invites.push_back(x.CandidatID); }
  }
  auto cree = Depot.CreerSessionEntrainement(r.Ctx(),
                                             SessionEntrainement{.AnnonceID = a->ID,
                                                                 .OrganisateurID = c.ID,
                                                                 .LieuID = *lieu,
                                                                 .Creneau = req->Creneau,
                                                                 .DureeMin = req->DureeMin},
                                             invites);
  if (!cree) {
    // The check above can be overtaken by another request opening a session for the same
    // announcement. The store then refuses the creation, and the caller gets the same 409 as from
    // the early check.
    if (cree.error().est(ErrSessionExistante)) {
      return WriteErr(w, 409, "une session existe déjà pour cette annonce");
    }
    return RepondreEchec(w, r, cree.error(), "création impossible");
  }
  // Read back from the store because the view needs the participations as created, the organiser's
  // included, and because the loop below compares the accepted candidates with them.
  auto ps = Depot.ParticipationsDeLaSession(r.Ctx(), cree->ID);
  if (!ps) { return RepondreEchec(w, r, ps.error()); }
  // An acceptance stored after the applications were read found no session yet: it joins here.
  auto relues = Depot.CandidaturesDeLAnnonce(r.Ctx(), a->ID);
  if (!relues) { return RepondreEchec(w, r, relues.error()); }
  bool ajout = false;
  for (const Candidature& x : *relues) {
    // Anyone who already has a participation is skipped, whatever its status. This matters for a
    // person who has just withdrawn: AjouterParticipation would turn desistee back into pressentie
    // and invite them again.
    if (x.Statut != "acceptee" ||
        std::ranges::any_of(*ps, [&](const Participation& p) { return p.CompteID == x.CandidatID; })) {
      continue;
    }
    auto p = Depot.AjouterParticipation(r.Ctx(), cree->ID, x.CandidatID);
    if (!p) { return RepondreEchec(w, r, p.error()); }
    // Kept in the local list too, so the answer shows the late arrival without another read.
    ps->push_back(*p);
    ajout = true;
  }
  // Late arrivals were appended at the end; sorting restores the ascending identifiers in which
  // the store returns participations, so a later read lists them in the same order.
  if (ajout) { std::ranges::sort(*ps, {}, &Participation::ID); }
  WriteJSON(w, 201, sessionVue(r, *ps, *cree));
}

void HandlersCandidatures::MesSessionsEntrainement(Reponse& w, const Requete& r, const Compte& c) {
  // Each session's participations, then the initials of the whole page's participants at once; an
  // account that cannot be read shows no initial, as initialeDe answers.
  auto lire = [this, requete = r.Methode + " " + r.Chemin](
                  const Contexte& ctx,
                  std::vector<SessionEntrainement> page) -> std::expected<std::vector<sessionLue>, Erreur> {
    // The request is gone when a later page is read, so everything here goes through the ctx
    // argument, and the request's method and path were copied as text for the log line.
    std::vector<sessionLue> lues;
    std::vector<std::string> comptes;
    for (SessionEntrainement& s : page) {
      auto ps = Depot.ParticipationsDeLaSession(ctx, s.ID);
      // Unlike a missing initial, unreadable participations fail the page, since the session's
      // participants and counts would be wrong without them.
      if (!ps) { return std::unexpected(ps.error()); }
      for (const Participation& p : *ps) {
        // Withdrawn participants are not shown, so their accounts are not fetched. An account
        // present in several sessions of the page is listed once for each.
        if (p.Statut != "desistee") { comptes.push_back(p.CompteID); }
      }
      // The session is moved out of the page only here, after its identifier has served for the
      // read above. The initials stay empty until the batch is back.
      lues.push_back({std::move(s), std::move(*ps), {}});
    }
    auto initiales = Comptes.EnLot(ctx, comptes);
    if (!initiales) {
      Journal("{} : {}", requete, initiales.error().Message());  // as Journaliser writes it
      // The sessions are returned without initials, and the view shows an empty string for each
      // participant.
      return lues;
    }
    for (sessionLue& s : lues) {
      for (const Participation& p : s.Participations) {
        if (auto i = initiales->find(p.CompteID); i != initiales->end()) {
          s.Initiales[p.CompteID] = i->second.InitialePublique;
        }
      }
    }
    return lues;
  };
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotSessionsEntrainement::DebutSessionsEntrainementDuCompte,
                                    &DepotSessionsEntrainement::SessionsEntrainementParIDs, &SessionEntrainement::ID)
                           .Completee<sessionLue>(std::move(lire)),
                       "sessions", [](const sessionLue& s) {
                         return vueSession(
                             s.Participations,
                             [&](const std::string& compteID) {
                               // A lookup with find, since an account missing from the map is an
                               // expected case and the session is const here.
                               auto i = s.Initiales.find(compteID);
                               return i != s.Initiales.end() ? i->second : std::string();
                             },
                             s);
                       });
}

void HandlersCandidatures::SessionDetail(Reponse& w, const Requete& r, const Compte& c) {
  auto sp = sessionDeLaRoute(r, Depot, c);
  if (!sp) { return WriteRefus(w, sp.error()); }
  // The status of the session is not tested, so a participant can still open a cancelled one.
  auto ps = Depot.ParticipationsDeLaSession(r.Ctx(), sp->Session.ID);
  if (!ps) { return RepondreEchec(w, r, ps.error()); }
  WriteJSON(w, 200, sessionVue(r, *ps, sp->Session));
}

void HandlersCandidatures::ConfirmerParticipation(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto sp = sessionDeLaRoute(r, Depot, c);
  if (!sp) { return WriteRefus(w, sp.error()); }
  SessionEntrainement& s = sp->Session;
  if (s.Statut == "annulee") { return WriteErr(w, 409, "cette session est annulée"); }
  // A repeated confirmation skips this write, which keeps the first confirmation time. It still
  // goes on to the count below, so it can complete a session whose change of status failed the
  // first time.
  if (sp->Moi.Statut != "confirmee") {
    if (auto e = Depot.MajParticipation(r.Ctx(), s.ID, c.ID, "confirmee", maintenant); !e) {
      return RepondreEchec(w, r, e.error(), "confirmation impossible");
    }
  }
  // Must follow the write above, so that the caller's own confirmation is counted.
  auto ps = Depot.ParticipationsDeLaSession(r.Ctx(), s.ID);
  if (!ps) { return RepondreEchec(w, r, ps.error()); }
  const auto confirmees =
      std::ranges::count_if(*ps, [](const Participation& p) { return p.Statut == "confirmee"; });
  // The organiser is confirmed from the creation and counts for 1, so the first invitee to confirm
  // brings the count to 2 and confirms the session. A session already confirmed is not written
  // again.
  if (s.Statut == "en_composition" && confirmees >= participantsPourConfirmer) {
    if (auto e = Depot.MajStatutSession(r.Ctx(), s.ID, "confirmee", maintenant); !e) {
      return RepondreEchec(w, r, e.error());
    }
    // Brings the local copy in line with the store, as the view below is built from it.
    s.Statut = "confirmee";
  }
  WriteJSON(w, 200, sessionVue(r, *ps, s));
}

void HandlersCandidatures::DesisterParticipation(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto sp = sessionDeLaRoute(r, Depot, c);
  if (!sp) { return WriteRefus(w, sp.error()); }
  // The organiser's way out is AnnulerSession, which ends the session for everyone.
  if (sp->Session.OrganisateurID == c.ID) {
    return WriteErr(w, 400, "l'organisatrice ne se désiste pas : elle annule la session");
  }
  // Only the participation changes: this handler does not put a confirmed session back in
  // composition. A second call gets a 404, as sessionDeLaRoute hides the session from those who
  // have withdrawn.
  if (auto e = Depot.MajParticipation(r.Ctx(), sp->Session.ID, c.ID, "desistee", maintenant); !e) {
    return RepondreEchec(w, r, e.error(), "désistement impossible");
  }
  WriteJSON(w, 200, vueStatutSession(sp->Session.ID, "desistee"));
}

void HandlersCandidatures::AnnulerSession(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto sp = sessionDeLaRoute(r, Depot, c);
  if (!sp) { return WriteRefus(w, sp.error()); }
  // A 403 and not a 404: the caller is a participant and can already see the session, so there is
  // nothing to hide.
  if (sp->Session.OrganisateurID != c.ID) {
    return WriteErr(w, 403, "seule l'organisatrice peut annuler la session");
  }
  // Cancelling again also answers 200, since the store leaves a cancelled session cancelled.
  if (auto e = Depot.MajStatutSession(r.Ctx(), sp->Session.ID, "annulee", maintenant); !e) {
    return RepondreEchec(w, r, e.error(), "annulation impossible");
  }
  WriteJSON(w, 200, vueStatutSession(sp->Session.ID, "annulee"));
}

void HandlersCandidatures::RejouerSession(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto sp = sessionDeLaRoute(r, Depot, c);
  if (!sp) { return WriteRefus(w, sp.error()); }
  const SessionEntrainement& origine = sp->Session;
  // A cancelled session can be replayed at once, any other only from its slot onwards: for a slot
  // at 18:00, a request at 17:59 is refused and one at exactly 18:00 goes through.
  if (origine.Statut != "annulee" && origine.Creneau > maintenant) {
    return WriteErr(w, 409, "cette rencontre n'a pas encore eu lieu — rejoue-la après");
  }
  // Any confirmed participant may replay, not just the organiser; an invitee who never confirmed
  // may not.
  if (sp->Moi.Statut != "confirmee") {
    return WriteErr(w, 409, "on ne rejoue qu'une rencontre où l'on était confirmé");
  }
  auto req = corpsDeSession(r);
  if (!req) { return WriteRefus(w, req.error()); }
  auto lieu = lieuDuCorps(r, Depot, req->LieuID);
  if (!lieu) { return WriteRefus(w, lieu.error()); }
  auto ps = Depot.ParticipationsDeLaSession(r.Ctx(), origine.ID);
  if (!ps) { return RepondreEchec(w, r, ps.error()); }
  std::vector<std::string> invites;
  for (const Participation& p : *ps) {
    // The caller is left out because the store adds the new session's organiser itself, already
    // confirmed. Those who had not confirmed last time are invited again; those who withdrew are
    // not.
    if (p.Statut != "desistee" && p.CompteID != c.ID) { invites.push_back(p.CompteID); }
  }
  // The caller becomes the organiser, whoever held the first session. AnnonceID stays empty, so
  // the limit of one session per announcement does not apply, and the link to the past goes
  // through RejoueeDe.
  auto cree = Depot.CreerSessionEntrainement(r.Ctx(),
                                             SessionEntrainement{.OrganisateurID = c.ID,
                                                                 .LieuID = *lieu,
                                                                 .Creneau = req->Creneau,
                                                                 .DureeMin = req->DureeMin,
                                                                 .RejoueeDe = origine.ID},
                                             invites);
  if (!cree) { return RepondreEchec(w, r, cree.error(), "création impossible"); }
  // The old participations cannot serve for the answer: in the new session, invitees start again
  // as pressentie.
  auto nouvelles = Depot.ParticipationsDeLaSession(r.Ctx(), cree->ID);
  if (!nouvelles) { return RepondreEchec(w, r, nouvelles.error()); }
  WriteJSON(w, 201, sessionVue(r, *nouvelles, *cree));
}

void EnregistrerRoutesCandidatures(Multiplexeur& mux, HandlersCandidatures& h, Gardes& g) {
  using H = HandlersCandidatures;
  // Each binding keeps the address of h, so the handlers must outlive the multiplexer. Applying,
  // accepting, refusing, opening and replaying go through Membre; the reads, and withdrawing,
  // confirming, leaving or cancelling, go through Auth.
  mux.Handle("POST /v0/annonces/{id}/candidatures", g.Membre(std::bind_front(&H::Candidater, &h)));
  mux.Handle("GET /v0/annonces/{id}/candidatures", g.Auth(std::bind_front(&H::CandidaturesAnnonce, &h)));
  mux.Handle("GET /v0/candidatures", g.Auth(std::bind_front(&H::MesCandidatures, &h)));
  mux.Handle("POST /v0/candidatures/{id}/accepter", g.Membre(std::bind_front(&H::AccepterCandidature, &h)));
  mux.Handle("POST /v0/candidatures/{id}/refuser", g.Membre(std::bind_front(&H::RefuserCandidature, &h)));
  mux.Handle("POST /v0/candidatures/{id}/retirer", g.Auth(std::bind_front(&H::RetirerCandidature, &h)));
  mux.Handle("POST /v0/annonces/{id}/session", g.Membre(std::bind_front(&H::OuvrirLaSession, &h)));
  mux.Handle("GET /v0/sessions-entrainement", g.Auth(std::bind_front(&H::MesSessionsEntrainement, &h)));
  mux.Handle("GET /v0/sessions-entrainement/{id}", g.Auth(std::bind_front(&H::SessionDetail, &h)));
  mux.Handle("POST /v0/sessions-entrainement/{id}/confirmer",
             g.Auth(std::bind_front(&H::ConfirmerParticipation, &h)));
  mux.Handle("POST /v0/sessions-entrainement/{id}/desister", g.Auth(std::bind_front(&H::DesisterParticipation, &h)));
  mux.Handle("POST /v0/sessions-entrainement/{id}/annuler", g.Auth(std::bind_front(&H::AnnulerSession, &h)));
  mux.Handle("POST /v0/sessions-entrainement/{id}/rejouer", g.Membre(std::bind_front(&H::RejouerSession, &h)));
}

}  // namespace coeur
