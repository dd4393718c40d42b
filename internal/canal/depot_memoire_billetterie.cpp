/*
 * Stores links to HelloAsso organisations, their projections and the orders viewed through them,
 * and turns a paid order into invitations. An order is looked up by the account and organisation
 * behind a link, so unlinking and linking again does not make it look new. Writes that can be
 * refused follow one sequence under the lock: check, build aside, adjust the text count, then
 * change the maps. A refund later goes from the order to its invitations and revokes those still
 * unused.
 */
#include <algorithm>
#include <set>
#include <tuple>

#include "internal/canal/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/secrets.hpp"

namespace canal {

namespace {

Instant maintenant() { return std::chrono::system_clock::now(); }

// An account's links, oldest first; the table's identifier order settles equal times, as PostgreSQL's
// ORDER BY liee_le, id does.
bool plusAncienne(const LiaisonHelloAsso& a, const LiaisonHelloAsso& b) { return a.LieeLe < b.LieeLe; }
// Only the slug counts towards the size of a page; the tokens do not. The slug "ecole-de-bal"
// counts for 12.
std::int64_t texteDeLaLiaison(const LiaisonHelloAsso& l) {
  return static_cast<std::int64_t>(l.OrganizationSlug.size());
}

// The order as the link's account and organisation viewed it, through this link or an earlier one.
const CommandeVue* commandeDe(const EtatMemoire& mem, const std::string& liaisonID, const std::string& orderID) {
  // The link serves only to learn the account and the organisation. When it is gone there is no
  // pair to search for, and the answer is null even if the order is stored.
  auto l = mem.LiaisonsHelloAsso.find(liaisonID);
  if (l == mem.LiaisonsHelloAsso.end()) { return nullptr; }
  for (const auto& [id, c] : mem.CommandesVues) {
    // The order's own LiaisonID is not compared. An order "42" seen through link A is still found
    // through link B when B joins the same account to the same organisation.
    if (c.CompteID == l->second.CompteID && c.OrganizationSlug == l->second.OrganizationSlug && c.OrderID == orderID) {
      return &c;
    }
  }
  return nullptr;
}

// What the unique key (compte_id, organization_slug, order_id) refuses on PostgreSQL.
Erreur doublonCommande(const CommandeVue& c) {
  // 23505 is PostgreSQL's code for a unique violation, so a caller that tests the code recognises
  // the duplicate with either store.
  return Erreur("commande déjà vue pour cette organisation : " + c.OrderID).AvecCode("23505");
}

// A new viewed order for its link's pair; an error, as the insert that finds no link gives, when
// the link is gone.
std::expected<CommandeVue, Erreur> nouvelleCommande(const EtatMemoire& mem, const CommandeVue& c) {
  // Checks and fills the record but does not insert it. The caller must insert under the same
  // lock, or another call could slip the same order in after the duplicate test.
  auto l = mem.LiaisonsHelloAsso.find(c.LiaisonID);
  if (l == mem.LiaisonsHelloAsso.end()) { return std::unexpected(Erreur("commande vue : aucune ligne rendue")); }
  if (commandeDe(mem, c.LiaisonID, c.OrderID)) { return std::unexpected(doublonCommande(c)); }
  CommandeVue n = c;
  n.ID = NouvelUUID();
  // Taken from the link whatever the caller put there, because these two fields are half of the
  // key that later lookups compare.
  n.CompteID = l->second.CompteID;
  n.OrganizationSlug = l->second.OrganizationSlug;
  n.RelueLe = maintenant();
  return n;
}

}  // namespace

std::expected<LiaisonHelloAsso, Erreur> EspacesMemoire::CreerLiaisonHelloAsso(const Contexte&,
                                                                              const LiaisonHelloAsso& l) {
  std::lock_guard verrou(mem_.Mu);
  // Gives the pair's orders the link's identifier, undoing what an unlink emptied. Orders are
  // matched by account and organisation, the only trace of the pair they keep without a link.
  auto rattacher = [&](const LiaisonHelloAsso& x) {
    for (auto& [cid, c] : mem_.CommandesVues) {
      if (c.CompteID == x.CompteID && c.OrganizationSlug == x.OrganizationSlug) { c.LiaisonID = x.ID; }
    }
  };
  // Relinking changes the stored link in place, so its projections, which refer to it by
  // identifier, stay valid.
  for (auto& [id, existante] : mem_.LiaisonsHelloAsso) {
    if (existante.CompteID == l.CompteID && existante.OrganizationSlug == l.OrganizationSlug) {
      existante.JetonAcces = l.JetonAcces;
      existante.JetonRafraichi = l.JetonRafraichi;
      existante.ExpireLe = l.ExpireLe;
      rattacher(existante);
      return existante;
    }
  }
  LiaisonHelloAsso n = l;
  // Must be set before `rattacher`, which copies this identifier into the orders.
  n.ID = NouvelUUID();
  n.LieeLe = maintenant();
  mem_.LiaisonsHelloAsso.emplace(n.ID, n);
  rattacher(n);
  return n;
}

std::expected<std::vector<LiaisonHelloAsso>, Erreur> EspacesMemoire::LiaisonsHelloAssoDuCompte(
    const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<LiaisonHelloAsso> out;
  for (const auto& [id, l] : mem_.LiaisonsHelloAsso) {
    if (l.CompteID == compteID) { out.push_back(l); }
  }
  // Stable, so links made at the same instant stay in the identifier order in which the map gave
  // them.
  std::stable_sort(out.begin(), out.end(), plusAncienne);
  return out;
}

std::expected<DebutDeListe<LiaisonHelloAsso>, Erreur> EspacesMemoire::DebutLiaisonsHelloAssoDuCompte(
    const Contexte&, const std::string& compteID, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Takes the same filter and comparison as the full list, so that both readings agree on what
  // comes first.
  return DebutDeLaTable(
      mem_.LiaisonsHelloAsso, b, [&](const LiaisonHelloAsso& l) { return l.CompteID == compteID; }, plusAncienne,
      texteDeLaLiaison);
}

std::expected<std::vector<LiaisonHelloAsso>, Erreur> EspacesMemoire::LiaisonsHelloAssoParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.LiaisonsHelloAsso, ids, b, texteDeLaLiaison);
}

std::expected<std::optional<LiaisonHelloAsso>, Erreur> EspacesMemoire::LiaisonHelloAssoParID(const Contexte&,
                                                                                             const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.LiaisonsHelloAsso.find(id);
  if (it == mem_.LiaisonsHelloAsso.end()) { return std::nullopt; }
  return it->second;
}

// What the cascade and the SET NULL of the schema do: the projections go, the viewed orders stay
// without their link.
std::expected<void, Erreur> EspacesMemoire::SupprimerLiaisonHelloAsso(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // Done before the link is looked up, so it also applies when the link itself is not found. The
  // account and organisation remain on the order for a later link.
  for (auto& [cid, c] : mem_.CommandesVues) {
    if (c.LiaisonID == id) { c.LiaisonID.clear(); }
  }
  auto l = mem_.LiaisonsHelloAsso.find(id);
  if (l == mem_.LiaisonsHelloAsso.end()) { return {}; }
  // Summed during the erasure and given back in a single adjustment: projections counted at 10 and
  // 14 bytes lead to -24.
  std::int64_t rendus = 0;
  std::erase_if(mem_.ProjectionsBilletterie, [&](const auto& e) {
    if (e.second.LiaisonID != id) { return false; }
    rendus += TexteDe(e.second);
    return true;
  });
  (void)mem_.Textes.Ajuster(l->second.CompteID, -rendus);
  // Erased last: the adjustment above still reads the account through `l`, which this call
  // invalidates.
  mem_.LiaisonsHelloAsso.erase(l);
  return {};
}

std::expected<void, Erreur> EspacesMemoire::RemplacerProjections(const Contexte&, const std::string& liaisonID,
                                                                 const std::vector<ProjectionBilletterie>& p) {
  std::lock_guard verrou(mem_.Mu);
  // Built aside: nothing changes until the whole new set is ready.
  std::map<std::string, ProjectionBilletterie> nouvelles;
  // The space is part of the key: one form and tariff may lead to two spaces and gives two
  // projections, while the same three values given twice give one.
  std::set<std::tuple<std::string, std::string, std::string>> vus;
  for (const ProjectionBilletterie& x : p) {
    if (!vus.emplace(x.FormSlug, x.Tarif, x.EspaceID).second) { continue; }
    // Each replacement draws new identifiers, even for a triple that was already there; a
    // projection's ID should not be kept across two calls.
    ProjectionBilletterie n{NouvelUUID(), liaisonID, x.FormSlug, x.Tarif, x.EspaceID};
    nouvelles.emplace(n.ID, n);
  }
  if (auto l = mem_.LiaisonsHelloAsso.find(liaisonID); l != mem_.LiaisonsHelloAsso.end()) {
    // Only the difference is asked for. If the old set counts 100 bytes and the new one 130, delta
    // is 30; a smaller set gives a negative delta.
    std::int64_t delta = 0;
    for (const auto& [_, n] : nouvelles) { delta += TexteDe(n); }
    for (const auto& [_, e] : mem_.ProjectionsBilletterie) {
      if (e.LiaisonID == liaisonID) { delta -= TexteDe(e); }
    }
    // A refusal leaves here, before anything is erased, and the old projections stay in place.
    if (auto ok = mem_.Textes.Ajuster(l->second.CompteID, delta); !ok) { return ok; }
  }
  // Must precede the merge: the new projections bear the same link identifier and would be erased
  // with the old ones.
  std::erase_if(mem_.ProjectionsBilletterie, [&](const auto& e) { return e.second.LiaisonID == liaisonID; });
  // Moves the map's nodes across without copying them. A key already present would be left behind
  // in `nouvelles`, which freshly drawn identifiers avoid.
  mem_.ProjectionsBilletterie.merge(nouvelles);
  return {};
}

std::expected<std::vector<ProjectionBilletterie>, Erreur> EspacesMemoire::ProjectionsDeLaLiaison(
    const Contexte&, const std::string& liaisonID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<ProjectionBilletterie> out;
  for (const auto& [id, x] : mem_.ProjectionsBilletterie) {
    if (x.LiaisonID == liaisonID) { out.push_back(x); }
  }
  // The order is settled by form and tariff alone; projections that differ only by their space
  // come in no promised order.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return std::tie(a.FormSlug, a.Tarif) < std::tie(b.FormSlug, b.Tarif); });
  return out;
}

std::expected<std::optional<CommandeVue>, Erreur> EspacesMemoire::CommandeVueParOrder(const Contexte&,
                                                                                     const std::string& liaisonID,
                                                                                     const std::string& orderID) {
  std::lock_guard verrou(mem_.Mu);
  if (const CommandeVue* c = commandeDe(mem_, liaisonID, orderID)) { return *c; }
  return std::nullopt;
}

std::expected<std::optional<CommandeVue>, Erreur> EspacesMemoire::CommandeVueParID(const Contexte&,
                                                                                  const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.CommandesVues.find(id);
  if (it == mem_.CommandesVues.end()) { return std::nullopt; }
  return it->second;
}

std::expected<CommandeVue, Erreur> EspacesMemoire::CreerCommandeVue(const Contexte&, const CommandeVue& c) {
  std::lock_guard verrou(mem_.Mu);
  auto n = nouvelleCommande(mem_, c);
  if (!n) { return std::unexpected(n.error()); }
  mem_.CommandesVues.emplace(n->ID, *n);
  return *n;
}

std::expected<void, Erreur> EspacesMemoire::MajEtatCommandeVue(const Contexte&, const std::string& id,
                                                               const std::string& etat, Instant t) {
  std::lock_guard verrou(mem_.Mu);
  // An unknown order is passed over and the call still succeeds. Only the order changes here:
  // setting "remboursee" this way revokes no invitation, which is the work of
  // EnregistrerRemboursement.
  if (auto it = mem_.CommandesVues.find(id); it != mem_.CommandesVues.end()) {
    it->second.Etat = etat;
    it->second.RelueLe = t;
  }
  return {};
}

std::expected<void, Erreur> EspacesMemoire::RattacherInvitationsCommande(const Contexte&, const std::string& commandeID,
                                                                         const std::vector<std::string>& invitations) {
  std::lock_guard verrou(mem_.Mu);
  for (const std::string& id : invitations) {
    if (auto it = mem_.InvitationsEspace.find(id); it != mem_.InvitationsEspace.end()) {
      it->second.CommandeVueID = commandeID;
    }
  }
  return {};
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesMemoire::InvitationsDeLaCommande(
    const Contexte&, const std::string& commandeID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<InvitationEspace> out;
  for (const auto& [id, inv] : mem_.InvitationsEspace) {
    // Without the first test, an empty identifier would match every invitation that is attached to
    // no order.
    if (!commandeID.empty() && inv.CommandeVueID == commandeID) { out.push_back(inv); }
  }
  return out;
}

std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EspacesMemoire::EnregistrerCommandePayee(
    const Contexte&, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) {
  std::lock_guard verrou(mem_.Mu);
  // The duplicate test comes first, so a second recording of an order stops before any token is
  // drawn.
  auto cree = nouvelleCommande(mem_, c);
  if (!cree) { return std::unexpected(cree.error()); }
  CommandeVue n = std::move(*cree);
  n.Etat = "payee";
  // One instant serves for the order and all its invitations, so they share the same issue time
  // and the same expiry.
  const Instant t = n.RelueLe;
  std::vector<InvitationEspace> emises;
  emises.reserve(invitations.size());
  for (const InvitationDeBillet& b : invitations) {
    InvitationEspace inv;
    inv.ID = NouvelUUID();
    inv.EspaceID = b.EspaceID;
    // Drawn anew for each ticket, so two tickets of one order do not share a token.
    inv.Jeton = NouveauSecret();
    inv.Nom = b.Ligne.Nom;
    inv.Prenom = b.Ligne.Prenom;
    inv.Email = b.Ligne.Email;
    inv.Etat = "emise";
    inv.EmiseLe = t;
    inv.ExpireLe = t + DureeVieInvitation;
    inv.CommandeVueID = n.ID;
    emises.push_back(std::move(inv));
  }
  // The invitations' text is their space's animator's.
  std::map<std::string, std::int64_t> textes;
  // Summed by animator before anything is asked: invitations of 30 and 25 bytes into two spaces of
  // the same animator make one request for 55. An invitation whose space is not found or has no
  // animator adds to no account.
  for (const InvitationEspace& inv : emises) {
    auto e = mem_.Espaces.find(inv.EspaceID);
    if (e != mem_.Espaces.end() && !e->second.AnimateurID.empty()) { textes[e->second.AnimateurID] += TexteDe(inv); }
  }
  // All the accounts are adjusted in one call, before the first insertion. On refusal the order
  // and invitations built so far are dropped with the local variables.
  if (auto ok = mem_.Textes.AjusterEnsemble(textes); !ok) { return std::unexpected(ok.error()); }
  // Everything drawn before anything is written: a throw above leaves the state as it was.
  mem_.CommandesVues.emplace(n.ID, n);
  // Inserts copies, since `emises` is still needed for the result.
  for (const InvitationEspace& inv : emises) { mem_.InvitationsEspace.emplace(inv.ID, inv); }
  return std::pair{n, emises};
}

std::expected<std::optional<std::int64_t>, Erreur> EspacesMemoire::EnregistrerRemboursement(const Contexte&,
                                                                                            const std::string& id,
                                                                                            Instant t) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.CommandesVues.find(id);
  // The state is the guard against handling a refund twice: the first call moves it away from
  // "payee", so a second one stops here and revokes nothing.
  if (it == mem_.CommandesVues.end() || it->second.Etat != "payee") { return std::nullopt; }
  it->second.Etat = "remboursee";
  it->second.RelueLe = t;
  std::int64_t n = 0;
  for (auto& [iid, inv] : mem_.InvitationsEspace) {
    // Of three invitations with one already used, two are revoked and the result is 2; the used
    // one keeps its state.
    if (inv.CommandeVueID == id && inv.Etat == "emise") {
      inv.Etat = "revoquee";
      ++n;
    }
  }
  return std::optional<std::int64_t>(n);
}

}  // namespace canal
