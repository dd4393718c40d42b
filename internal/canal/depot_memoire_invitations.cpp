/*
 * Keeps the invitations to spaces in memory, from their issue to their use or revocation. An
 * invitation starts as "emise" and moves once, to "utilisee" or to "revoquee"; both transitions
 * test the state under mem_.Mu, so two concurrent calls cannot both act on it. A batch is prepared
 * outside the lock, then checked against the count ceiling and the leader's text allowance before
 * any of it is stored. Using an invitation goes through rejoindre, which decides whether the
 * account may enter the space.
 */
#include <algorithm>

#include "internal/canal/depot_memoire.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/socle/secrets.hpp"

namespace canal {

std::expected<std::vector<InvitationEspace>, Erreur> EspacesMemoire::CreerInvitations(
    const Contexte&, const std::string& espaceID, const std::vector<Invite>& lignes) {
  // One instant for the whole batch: its invitations share the same issue and expiry times.
  const Instant maintenant = AuMicroseconde(std::chrono::system_clock::now());
  std::vector<InvitationEspace> creees;
  creees.reserve(lignes.size());
  for (const Invite& l : lignes) {
    InvitationEspace i;
    i.ID = NouvelUUID();
    i.EspaceID = espaceID;
    i.Jeton = NouveauSecret();
    i.Nom = l.Nom;
    i.Prenom = l.Prenom;
    i.Email = l.Email;
    i.Etat = "emise";
    i.EmiseLe = maintenant;
    i.ExpireLe = maintenant + DureeVieInvitation;
    creees.push_back(std::move(i));
  }
  // Counting and inserting stay under one lock, so two batches cannot both pass the ceiling on the
  // same count.
  std::lock_guard verrou(mem_.Mu);
  // Used and revoked invitations count as well. With 95 already held and 10 in the batch, 105 is
  // compared with the ceiling, and a refusal drops the whole batch.
  const auto deja = std::ranges::count_if(mem_.InvitationsEspace,
                                          [&](const auto& e) { return e.second.EspaceID == espaceID; });
  if (auto refus = AuDelaDuPlafond(mem_.Plafonds.InvitationsParEspace, deja + std::ssize(creees))) {
    return std::unexpected(std::move(*refus));
  }
  // A space whose leader was erased has an empty AnimateurID: there is no account left to charge,
  // so the text check is skipped.
  if (auto e = mem_.Espaces.find(espaceID); e != mem_.Espaces.end() && !e->second.AnimateurID.empty()) {
    std::int64_t octets = 0;
    for (const InvitationEspace& i : creees) { octets += TexteDe(i); }
    // Last step that can refuse, placed before the first insertion so that the batch is stored
    // whole or not at all.
    if (auto ok = mem_.Textes.Ajuster(e->second.AnimateurID, octets); !ok) { return std::unexpected(ok.error()); }
  }
  for (const InvitationEspace& i : creees) { mem_.InvitationsEspace.emplace(i.ID, i); }
  return creees;
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesMemoire::InvitationsDeLEspace(
    const Contexte&, const std::string& espaceID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<InvitationEspace> invitations;
  for (const auto& [id, i] : mem_.InvitationsEspace) {
    if (i.EspaceID == espaceID) { invitations.push_back(i); }
  }
  // Newest first; the stable sort keeps the map's order among invitations of one batch, whose
  // times are equal.
  std::stable_sort(invitations.begin(), invitations.end(),
                   [](const InvitationEspace& x, const InvitationEspace& y) { return x.EmiseLe > y.EmiseLe; });
  return invitations;
}

std::expected<DebutDeListe<InvitationEspace>, Erreur> EspacesMemoire::DebutInvitationsDeLEspace(
    const Contexte&, const std::string& espaceID, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDeLaTable(
      mem_.InvitationsEspace, b, [&](const InvitationEspace& i) { return i.EspaceID == espaceID; },
      [](const InvitationEspace& x, const InvitationEspace& y) { return x.EmiseLe > y.EmiseLe; },
      [](const InvitationEspace& i) { return TexteDe(i); });
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesMemoire::InvitationsParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.InvitationsEspace, ids, b, [](const InvitationEspace& i) { return TexteDe(i); });
}

std::expected<std::optional<InvitationEspace>, Erreur> EspacesMemoire::InvitationParJeton(const Contexte&,
                                                                                          const std::string& jeton) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, i] : mem_.InvitationsEspace) {
    if (i.Jeton == jeton) { return i; }
  }
  return std::nullopt;
}

std::expected<bool, Erreur> EspacesMemoire::RevoquerInvitation(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.InvitationsEspace.find(id);
  // True means that the invitation can no longer be used after this call, which holds for an
  // unknown id too. False is kept for one that has already been used.
  if (it == mem_.InvitationsEspace.end()) { return true; }
  if (it->second.Etat == "emise") { it->second.Etat = "revoquee"; }
  return it->second.Etat != "utilisee";
}

std::expected<UsageInvitation, Erreur> EspacesMemoire::UtiliserInvitation(const Contexte&, const std::string& id,
                                                                          const std::string& espaceID,
                                                                          const std::string& compteID,
                                                                          Instant quand) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.InvitationsEspace.find(id);
  if (it == mem_.InvitationsEspace.end() || it->second.Etat != "emise") { return UsageInvitation::DejaServie; }
  // Joining comes before the marking: an account that is refused leaves the invitation "emise",
  // with no user recorded.
  if (!rejoindre(espaceID, compteID, "membre")) { return UsageInvitation::Exclu; }
  it->second.Etat = "utilisee";
  it->second.UtiliseePar = compteID;
  it->second.UtiliseeLe = quand;
  return UsageInvitation::Rejoint;
}

}  // namespace canal
