/*
 * Serves the life of an application to an announcement: sending it, listing it for either side,
 * accepting, refusing and withdrawing it. Each handler reads the clock once and judges the
 * effective status at that instant, so expiry needs no stored change. Answers and withdrawals
 * share one conditional store write, which lands only while the application still waits. When that
 * write reports false, the application is read again and its new state decides the reply. Helpers
 * return a Refus that the handlers turn into the HTTP error.
 */
#include "internal/coeur/sessions_handlers.hpp"

#include <boost/json.hpp>

#include <functional>

#include "internal/socle/compte.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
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

std::size_t pointsDeCode(std::string_view s) {
  std::size_t n = 0;
  // Advances by the bytes each code point occupies, so an accented letter counts once: \"été\" in
  // precomposed UTF-8 is 5 bytes but 3 code points. The loop ends only if at least one byte is
  // consumed each time.
  for (std::size_t i = 0; i < s.size(); i += LirePointDeCode(s, i).Octets) { ++n; }
  return n;
}

void interne(Reponse& w, const Requete& r, const Erreur& e) {
  // The detail goes to the log alone; the client gets a fixed text.
  Journaliser(r, e);
  WriteErr(w, 500, "erreur interne");
}

void ecrireStatut(Reponse& w, const std::string& id, std::string_view statut,
                  std::optional<std::string_view> formule = std::nullopt) {
  boost::json::object o;
  // The formula key appears only when one is given, which here means after a refusal.
  if (formule) { o["formule"] = *formule; }
  o["id"] = EncoderID(Domaine::Candidature, id);
  o["statut"] = statut;
  WriteJSON(w, 200, o);
}

// The application of the path's {id} as its candidate sees it.
std::expected<Candidature, Refus> candidatureDeLaRoute(const Requete& r, DepotCandidatures& depot) {
  // Shared by an unreadable identifier and one that names nothing, so the caller cannot tell them
  // apart.
  const Refus introuvable{404, "", "candidature introuvable"};
  auto id = IDDeLURL(r, "id", Domaine::Candidature);
  if (!id) { return std::unexpected(introuvable); }
  auto c = depot.CandidatureParID(r.Ctx(), *id);
  if (!c) {
    Journaliser(r, c.error());
    return std::unexpected(Refus{500, "", "erreur interne"});
  }
  // Two layers: the expected carries a store failure, the optional inside it a missing
  // application.
  if (!*c) { return std::unexpected(introuvable); }
  return **c;
}

// Why a waiting application can no longer be answered.
Refus dejaRepondue(const Candidature& c, Instant maintenant) {
  // The effective status is needed here because an application past its deadline is still stored
  // as envoyee.
  if (c.StatutEffectif(maintenant) == "expiree") {
    return Refus{409, "", "cette candidature a expiré (48 h sans réponse)"};
  }
  return Refus{409, "", "cette candidature a déjà reçu une réponse"};
}

// A waiting application of one of the caller's announcements.
std::expected<Candidature, Refus> candidatureRecue(const Requete& r, DepotSessionsComplet& depot, const Compte& moi,
                                                   Instant maintenant) {
  auto c = candidatureDeLaRoute(r, depot);
  if (!c) { return c; }
  auto a = depot.AnnonceParID(r.Ctx(), c->AnnonceID);
  if (!a) {
    Journaliser(r, a.error());
    return std::unexpected(Refus{500, "", "erreur interne"});
  }
  // Ownership comes before status: someone other than the organiser gets a 404 and never learns
  // from a 409 that the application exists or was answered.
  if (!*a || (*a)->OrganisateurID != moi.ID) { return std::unexpected(Refus{404, "", "candidature introuvable"}); }
  if (c->StatutEffectif(maintenant) != "envoyee") { return std::unexpected(dejaRepondue(*c, maintenant)); }
  return c;
}

// The answer lands only on a still waiting application; otherwise the refusal its new state gives.
std::expected<void, Refus> repondre(const Requete& r, DepotCandidatures& depot, const Candidature& c,
                                    const std::string& statut, const std::string& formule, Instant maintenant,
                                    std::string_view echec) {
  // This write decides, not the status check made earlier. If two acceptances both pass
  // candidatureRecue, one gets true; the other gets false, reads acceptee again below and answers
  // 409.
  auto ecrit = depot.RepondreCandidature(r.Ctx(), c.ID, statut, formule, maintenant);
  if (!ecrit) {
    Journaliser(r, ecrit.error());
    return std::unexpected(Refus{500, "", std::string(echec)});
  }
  if (*ecrit) { return {}; }
  auto relue = depot.CandidatureParID(r.Ctx(), c.ID);
  if (!relue) {
    Journaliser(r, relue.error());
    return std::unexpected(Refus{500, "", "erreur interne"});
  }
  // The application may have disappeared between the failed write and this second read.
  if (!*relue) { return std::unexpected(Refus{404, "", "candidature introuvable"}); }
  return std::unexpected(dejaRepondue(**relue, maintenant));
}

void refuser(Reponse& w, const Refus& f) { WriteErr(w, f.Statut, f.Message); }

}  // namespace

void HandlersSessions::Candidater(Reponse& w, const Requete& r, const Compte& c) {
  // One instant serves the announcement's visibility, the earlier application's expiry and the new
  // sending time.
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceDeLaRoute(r, Depot);
  if (!a) { return refuser(w, a.error()); }
  // An announcement that is not visible, or whose circle the caller cannot reach, answers exactly
  // as a missing one.
  if (!a->Visible(maintenant) || !CercleAtteignable(r, *a, c, Cercles)) {
    return WriteErr(w, 404, "annonce introuvable");
  }
  if (a->OrganisateurID == c.ID) { return WriteErr(w, 400, "on ne candidate pas à sa propre annonce"); }
  auto req = DecoderCorps<candidaterReq>(r);
  // A body that does not decode becomes an empty message and is refused just below, which is what
  // makes the later uses of req valid.
  const std::string message = req ? std::string(RognerEspaces(req->Message)) : std::string();
  if (message.empty()) { return WriteErr(w, 400, "présente-toi en une phrase (message requis)"); }
  // Counted after trimming and in code points, not bytes: 280 pass, 281 are refused.
  if (pointsDeCode(message) > longueurMaxMessage) {
    return WriteErr(w, 400, "une phrase suffit — 280 caractères au maximum");
  }
  if (!roleProposeValide(req->Role)) { return WriteErr(w, 400, "role : leader | follower | les_deux (ou rien)"); }
  // Only an expired or withdrawn application falls through to creation, which then replays it
  // under its existing identifier instead of adding a second one for the pair.
  auto existante = Depot.CandidatureDe(r.Ctx(), a->ID, c.ID);
  if (!existante) { return interne(w, r, existante.error()); }
  if (*existante) {
    const std::string statut = (*existante)->StatutEffectif(maintenant);
    if (statut == "envoyee" || statut == "acceptee") { return WriteErr(w, 409, "ta candidature est déjà là"); }
    if (statut == "refusee_douce") {
      return WriteErr(w, 409, "l'organisatrice a déjà répondu à ta candidature");
    }
  }
  // The store supplies the rest: identifier, status, sending time and a deadline. With a 48 h
  // term, one sent Monday at 10:00 is still waiting on Wednesday at 10:00 exactly.
  auto cree = Depot.CreerCandidature(
      r.Ctx(), Candidature{.AnnonceID = a->ID, .CandidatID = c.ID, .Message = message, .RolePropose = req->Role},
      maintenant);
  if (!cree) {
    Journaliser(r, cree.error());
    return WriteErr(w, 500, "candidature impossible");
  }
  WriteJSON(w, 201, CandidatureVueCandidat(maintenant, *cree));
}

void HandlersSessions::CandidaturesAnnonce(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto a = AnnonceDeLaRoute(r, Depot);
  if (!a) { return refuser(w, a.error()); }
  // Another person's announcement is reported as missing rather than forbidden.
  if (a->OrganisateurID != c.ID) { return WriteErr(w, 404, "annonce introuvable"); }
  auto cs = Depot.CandidaturesDeLAnnonce(r.Ctx(), a->ID);
  if (!cs) { return interne(w, r, cs.error()); }
  boost::json::array vues;
  for (const Candidature& x : *cs) {
    std::string initiale;
    // A failed or empty account lookup costs only the initial: the application stays in the list
    // with an empty one, and the failure is logged.
    if (auto compte = Comptes.ParID(r.Ctx(), x.CandidatID); !compte) {
      Journaliser(r, compte.error());
    } else if (*compte) {
      initiale = (*compte)->InitialePublique;
    }
    vues.push_back(candidatureVueOrganisateur(initiale, maintenant, x));
  }
  boost::json::object o;
  o["candidatures"] = std::move(vues);
  WriteJSON(w, 200, o);
}

void HandlersSessions::MesCandidatures(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto cs = Depot.CandidaturesEmises(r.Ctx(), c.ID);
  if (!cs) { return interne(w, r, cs.error()); }
  boost::json::array vues;
  // One instant for the whole list, so two applications with the same deadline cannot show
  // different expiry.
  for (const Candidature& x : *cs) { vues.push_back(CandidatureVueCandidat(maintenant, x)); }
  boost::json::object o;
  o["candidatures"] = std::move(vues);
  WriteJSON(w, 200, o);
}

void HandlersSessions::AccepterCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  // Settles existence, ownership and waiting status at once; the write in repondre checks the
  // status again.
  auto x = candidatureRecue(r, Depot, c, maintenant);
  if (!x) { return refuser(w, x.error()); }
  if (auto f = repondre(r, Depot, *x, "acceptee", "", maintenant, "réponse impossible"); !f) {
    return refuser(w, f.error());
  }
  ecrireStatut(w, x->ID, "acceptee");
}

void HandlersSessions::RefuserCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto x = candidatureRecue(r, Depot, c, maintenant);
  if (!x) { return refuser(w, x.error()); }
  auto req = DecoderCorps<refuserReq>(r);
  // The body is examined only after the application itself, so a caller who does not own the
  // announcement gets 404 whatever formula was sent.
  if (!req || !formuleValide(req->Formule)) {
    return WriteErr(w, 400, "formule requise : session_complete | niveau_plus_homogene | creneau_ne_convient_plus");
  }
  // The formula is stored with the answer, then echoed in the reply.
  if (auto f = repondre(r, Depot, *x, "refusee_douce", req->Formule, maintenant, "réponse impossible"); !f) {
    return refuser(w, f.error());
  }
  ecrireStatut(w, x->ID, "refusee_douce", req->Formule);
}

void HandlersSessions::RetirerCandidature(Reponse& w, const Requete& r, const Compte& c) {
  const Instant maintenant = Maintenant(Horloge);
  auto x = candidatureDeLaRoute(r, Depot);
  if (!x) { return refuser(w, x.error()); }
  if (x->CandidatID != c.ID) { return WriteErr(w, 404, "candidature introuvable"); }
  // The candidate's own view decides, also when an answer lands between the read and the write.
  for (int essai = 0; essai < 2; ++essai) {
    // Suppose the organiser accepts after the first read: the write returns false, the application
    // is read again, and the second turn finds acceptee and gives its specific 409.
    const std::string statut = x->StatutEffectif(maintenant);
    // Withdrawing twice is harmless to the client: the second request gets the same 200 as the
    // first.
    if (statut == "retiree") { return ecrireStatut(w, x->ID, "retiree"); }
    if (statut == "acceptee") {
      return WriteErr(w, 409, "candidature acceptée — le retrait se fait en se désistant de la session");
    }
    if (statut != "envoyee") { return WriteErr(w, 409, "cette candidature est déjà close"); }
    // Goes through the same conditional write as the organiser's answers, so a withdrawal cannot
    // overwrite an acceptance or a refusal.
    auto ecrit = Depot.RepondreCandidature(r.Ctx(), x->ID, "retiree", "", maintenant);
    if (!ecrit) {
      Journaliser(r, ecrit.error());
      return WriteErr(w, 500, "retrait impossible");
    }
    if (*ecrit) { return ecrireStatut(w, x->ID, "retiree"); }
    // Replaces x so that the next turn judges the fresh state, still at the instant read on entry.
    x = candidatureDeLaRoute(r, Depot);
    if (!x) { return refuser(w, x.error()); }
  }
  // Reached only when both turns lost their write; the loop's bound keeps the request from
  // retrying endlessly.
  WriteErr(w, 409, "cette candidature est déjà close");
}

void EnregistrerRoutesSessions(Multiplexeur& mux, HandlersSessions& h, Gardes& g) {
  using H = HandlersSessions;
  // Sending, accepting and refusing pass the Membre guard, while both listings and the withdrawal
  // need only Auth. The handlers hold a pointer to h, which must outlive the routes.
  mux.Handle("POST /v0/annonces/{id}/candidatures", g.Membre(std::bind_front(&H::Candidater, &h)));
  mux.Handle("GET /v0/annonces/{id}/candidatures", g.Auth(std::bind_front(&H::CandidaturesAnnonce, &h)));
  mux.Handle("GET /v0/candidatures", g.Auth(std::bind_front(&H::MesCandidatures, &h)));
  mux.Handle("POST /v0/candidatures/{id}/accepter", g.Membre(std::bind_front(&H::AccepterCandidature, &h)));
  mux.Handle("POST /v0/candidatures/{id}/refuser", g.Membre(std::bind_front(&H::RefuserCandidature, &h)));
  mux.Handle("POST /v0/candidatures/{id}/retirer", g.Auth(std::bind_front(&H::RetirerCandidature, &h)));
}

}  // namespace coeur
