/*
 * Manages training sessions and the participations of accounts in them, two tables of Etat guarded
 * by Etat.Mu. Creating a session also enters its organiser as confirmee and its guests as
 * pressentie; AjouterParticipation adds others later, and MajParticipation and MajStatutSession
 * move the statuses on. A participation is found by its pair of session and account, which the
 * callers of nouvelleParticipation keep unique. The helpers take no lock, so they must be called
 * with Mu held. An account's sessions are derived from its participations, not from the organiser
 * field.
 */
#include <algorithm>
#include <set>

#include "internal/coeur/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// Returns a pointer into the table, or null if the pair has none. It may be used only while Mu is
// held and must not outlive that hold, as another thread could then erase the row.
Participation* participationDe(EtatMemoire& etat, const std::string& sessionID, const std::string& compteID) {
  for (auto& [id, p] : etat.Participations) {
    if (p.SessionID == sessionID && p.CompteID == compteID) { return &p; }
  }
  return nullptr;
}

// Inserts without looking for an existing pair: the caller must hold Mu and have ruled out a
// duplicate, or participationDe would find just one of the two.
Participation& nouvelleParticipation(EtatMemoire& etat, const std::string& sessionID, const std::string& compteID,
                                     std::string statut, std::optional<Instant> confirmeeLe) {
  const std::string id = NouvelUUID();
  return etat.Participations[id] = Participation{
             .ID = id, .SessionID = sessionID, .CompteID = compteID, .Statut = std::move(statut),
             .ConfirmeeLe = confirmeeLe};
}

// The sessions where the account has a participation not desistee, newest creation first, equal
// ones by identifier; with Mu held.
std::vector<std::string> sessionsDuCompte(const EtatMemoire& etat, const std::string& compteID) {
  // Gathered first so that each session is tested by a lookup in the set instead of another scan
  // of the participations.
  std::set<std::string> siennes;
  for (const auto& [id, p] : etat.Participations) {
    if (p.CompteID == compteID && p.Statut != "desistee") { siennes.insert(p.SessionID); }
  }
  return IdsDansLOrdre(
      etat.SessionsEntrainement, [&](const SessionEntrainement& s) { return siennes.contains(s.ID); },
      [](const SessionEntrainement& a, const SessionEntrainement& b) { return a.CreeLe > b.CreeLe; });
}

}  // namespace

// At most one session per announcement, but sessions with an empty AnnonceID are exempt and may be
// as many as wanted. The session and its participations are inserted under one hold of the lock,
// so no reader sees it without its organiser.
std::expected<SessionEntrainement, Erreur> OrganisationMemoire::CreerSessionEntrainement(
    const Contexte&, const SessionEntrainement& s, const std::vector<std::string>& invites) {
  std::lock_guard verrou(Etat.Mu);
  // The check and the insertion under one hold: two openings released together give one session.
  if (!s.AnnonceID.empty() && std::ranges::any_of(Etat.SessionsEntrainement, [&](const auto& e) {
        return e.second.AnnonceID == s.AnnonceID;
      })) {
    return std::unexpected(Erreur(ErrSessionExistante));
  }
  // Etat.Horloge, when set, replaces the system clock. The time is read once, so the session's
  // creation and the organiser's confirmation bear the same instant.
  const Instant maintenant = AuMicroseconde(Etat.Horloge ? Etat.Horloge() : std::chrono::system_clock::now());
  SessionEntrainement cree = s;
  cree.ID = NouvelUUID();
  cree.Creneau = AuMicroseconde(s.Creneau);
  // The initial state is imposed here: a status or cancellation date in s is not kept.
  cree.Statut = "en_composition";
  cree.CreeLe = maintenant;
  cree.AnnuleeLe.reset();
  Etat.SessionsEntrainement[cree.ID] = cree;
  nouvelleParticipation(Etat, cree.ID, cree.OrganisateurID, "confirmee", maintenant);
  for (const std::string& invite : invites) {
    // Skips guests named twice and the organiser among the guests: organiser o with guests a, o, a
    // gives two participations, o confirmee and a pressentie. It works because the organiser was
    // entered before the loop.
    if (participationDe(Etat, cree.ID, invite) == nullptr) {
      nouvelleParticipation(Etat, cree.ID, invite, "pressentie", std::nullopt);
    }
  }
  return cree;
}

std::expected<std::optional<SessionEntrainement>, Erreur> OrganisationMemoire::SessionEntrainementParID(
    const Contexte&, const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.SessionsEntrainement.find(id);
  if (it == Etat.SessionsEntrainement.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::optional<SessionEntrainement>, Erreur> OrganisationMemoire::SessionParAnnonce(
    const Contexte&, const std::string& annonceID) {
  std::lock_guard verrou(Etat.Mu);
  for (const auto& [id, s] : Etat.SessionsEntrainement) {
    // An empty identifier must match nothing, since sessions without an announcement hold an empty
    // AnnonceID and one of them would be returned.
    if (!annonceID.empty() && s.AnnonceID == annonceID) { return s; }
  }
  return std::nullopt;
}

std::expected<std::vector<SessionEntrainement>, Erreur> OrganisationMemoire::SessionsEntrainementDuCompte(
    const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<SessionEntrainement> ss;
  // The identifiers were drawn from this same table under the same lock, so at() finds each one;
  // the list keeps their order.
  for (const std::string& id : sessionsDuCompte(Etat, compteID)) { ss.push_back(Etat.SessionsEntrainement.at(id)); }
  return ss;
}

std::expected<DebutDeListe<SessionEntrainement>, Erreur> OrganisationMemoire::DebutSessionsEntrainementDuCompte(
    const Contexte&, const std::string& compteID, const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  // Built on the same sessionsDuCompte as the full list, so both show the same sessions in the
  // same order. Both steps run under one hold of the lock.
  return DebutDeLaTable(Etat.SessionsEntrainement, sessionsDuCompte(Etat, compteID), b, SansTexte<SessionEntrainement>);
}

std::expected<std::vector<SessionEntrainement>, Erreur> OrganisationMemoire::SessionsEntrainementParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(Etat.Mu);
  return PageDeLaTable(Etat.SessionsEntrainement, ids, b, SansTexte<SessionEntrainement>);
}

// An unknown session is reported as a success without effect. The status is stored as given, with
// no check against a list of known values.
std::expected<void, Erreur> OrganisationMemoire::MajStatutSession(const Contexte&, const std::string& id,
                                                                  const std::string& statut, Instant le) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.SessionsEntrainement.find(id);
  // A cancellation is final: a confirmation racing it never brings the session back.
  if (it == Etat.SessionsEntrainement.end() || (it->second.Statut == "annulee" && statut != "annulee")) {
    return {};
  }
  it->second.Statut = statut;
  // The other statuses leave the date alone, and the test above keeps them off a session already
  // cancelled.
  if (statut == "annulee") { it->second.AnnuleeLe = AuMicroseconde(le); }
  return {};
}

std::expected<std::vector<Participation>, Erreur> OrganisationMemoire::ParticipationsDeLaSession(
    const Contexte&, const std::string& sessionID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Participation> ps;  // the map's order is the identifiers' ascending order
  for (const auto& [id, p] : Etat.Participations) {
    if (p.SessionID == sessionID) { ps.push_back(p); }
  }
  return ps;
}

std::expected<std::optional<Participation>, Erreur> OrganisationMemoire::ParticipationDe(
    const Contexte&, const std::string& sessionID, const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  // Copies the row out while Mu is held, because the pointer must not leave this method.
  if (const Participation* p = participationDe(Etat, sessionID, compteID)) { return *p; }
  return std::nullopt;
}

// Can be repeated: an account already in the session gets its existing participation back instead
// of a second one.
std::expected<Participation, Erreur> OrganisationMemoire::AjouterParticipation(const Contexte&,
                                                                               const std::string& sessionID,
                                                                               const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  // Plays the part of a foreign key, so that no participation is left pointing at no session.
  if (!Etat.SessionsEntrainement.contains(sessionID)) {
    return std::unexpected(Erreur("participation : session inconnue"));
  }
  if (Participation* p = participationDe(Etat, sessionID, compteID)) {
    // The way back in after a withdrawal, which MajParticipation refuses. It leads to pressentie,
    // not confirmee, so the account has to confirm again; other statuses are left as they are.
    if (p->Statut == "desistee") { p->Statut = "pressentie"; }
    return *p;
  }
  return nouvelleParticipation(Etat, sessionID, compteID, "pressentie", std::nullopt);
}

// An account with no participation in the session is not an error and none is created for it;
// AjouterParticipation must come first.
std::expected<void, Erreur> OrganisationMemoire::MajParticipation(const Contexte&, const std::string& sessionID,
                                                                  const std::string& compteID,
                                                                  const std::string& statut, Instant le) {
  std::lock_guard verrou(Etat.Mu);
  Participation* p = participationDe(Etat, sessionID, compteID);
  // A withdrawal is final: a confirmation racing it never brings the participant back.
  if (p == nullptr || (p->Statut == "desistee" && statut != "desistee")) { return {}; }
  p->Statut = statut;
  // Dated on confirmation alone, so a later withdrawal does not erase when the account had
  // confirmed.
  if (statut == "confirmee") { p->ConfirmeeLe = AuMicroseconde(le); }
  return {};
}

}  // namespace coeur
