/*
 * Keeps accounts in a map by identifier and answers reads with copies, so a caller never holds a
 * reference into the state once the lock is released. The store methods take the shared mutex for
 * their whole body; it is not recursive, so they must not call one another or be called with it
 * held. E-mail lookups scan the whole map, since no index by address exists.
 */
#include "internal/identite/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/email.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace identite {

namespace {
// Both sides are normalised, so the stored address may keep the spelling it was given.
bool egalEmail(std::string_view a, std::string_view b) { return NormaliserEmail(a) == NormaliserEmail(b); }
}  // namespace

ComptesMemoire::ComptesMemoire(EtatMemoire& mem, Horloge horloge) : mem_(mem), horloge_(std::move(horloge)) {}

// An empty horloge_ falls back to the system clock.
Instant ComptesMemoire::Maintenant() const { return horloge_ ? horloge_() : std::chrono::system_clock::now(); }

// The search for a duplicate e-mail and the insertion share one lock; released in between, two
// calls with the same address could both succeed.
std::expected<Compte, Erreur> ComptesMemoire::CreerCompte(const Contexte&, const Compte& c) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, existant] : mem_.Comptes) {
    if (egalEmail(existant.EmailPrincipal, c.EmailPrincipal)) { return std::unexpected(Erreur(ErrEmailPris)); }
  }
  Compte cree = c;
  // Any identifier or creation time the caller set is overwritten.
  cree.ID = NouvelUUID();
  cree.CreeLe = Maintenant();
  // What PostgreSQL does not insert takes its column default, so both stores hand back the same account.
  if (cree.Statut.empty()) { cree.Statut = "cree"; }
  // These values are reset whatever the caller passed: an account given with TelephoneVerifie true
  // comes back false. EmailVerifie is not among them and is kept as given.
  cree.TelephoneVerifie = false;
  cree.LieuPriseChoix = ChoixZoneDemander;
  cree.LieuPriseChoixLe.reset();
  cree.LieuPriseChoixVersion.clear();
  cree.ZoneID.clear();
  mem_.Comptes[cree.ID] = cree;
  // A new account's first text: within any bound.
  (void)mem_.Textes.Ajuster(cree.ID, OctetsDeTexte({cree.Prenom, cree.EmailPrincipal}));
  return cree;
}

std::expected<std::optional<Compte>, Erreur> ComptesMemoire::CompteParEmail(const Contexte&,
                                                                           const std::string& email) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, c] : mem_.Comptes) {
    if (egalEmail(c.EmailPrincipal, email)) { return c; }
  }
  return std::nullopt;
}

std::expected<std::optional<Compte>, Erreur> ComptesMemoire::CompteParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Comptes.find(id);
  if (it == mem_.Comptes.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::map<std::string, Compte>, Erreur> ComptesMemoire::ComptesParID(
    const Contexte&, const std::vector<std::string>& ids) {
  std::lock_guard verrou(mem_.Mu);
  std::map<std::string, Compte> trouves;
  for (const std::string& id : ids) {
    // A repeated identifier yields one entry, since emplace ignores a key already present.
    if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { trouves.emplace(id, it->second); }
  }
  return trouves;
}

std::expected<std::vector<Compte>, Erreur> ComptesMemoire::TousLesComptes(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Compte> tous;
  tous.reserve(mem_.Comptes.size());
  for (const auto& [id, c] : mem_.Comptes) { tous.push_back(c); }
  // The copies arrive in identifier order and the sort is stable, so accounts "a" and "b" created
  // at the same instant stay a, then b. A plain sort would not guarantee that.
  std::stable_sort(tous.begin(), tous.end(), [](const Compte& a, const Compte& b) { return a.CreeLe < b.CreeLe; });
  return tous;
}

namespace {
// What the back office's view writes of an account's own text.
std::int64_t texteDuCompte(const Compte& c) {
  return static_cast<std::int64_t>(c.Prenom.size() + c.InitialePublique.size() + c.EmailPrincipal.size());
}
}  // namespace

// The map is by identifier: equal instants keep that order, as the whole read's stable sort does.
std::expected<DebutDeListe<Compte>, Erreur> ComptesMemoire::DebutTousLesComptes(const Contexte&, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // The filter accepts every account, and the comparison must stay the one TousLesComptes sorts
  // by, or the pages and the whole list would disagree on order.
  return DebutDeLaTable(
      mem_.Comptes, b, [](const Compte&) { return true; },
      [](const Compte& x, const Compte& y) { return x.CreeLe < y.CreeLe; }, texteDuCompte);
}

std::expected<std::vector<Compte>, Erreur> ComptesMemoire::ComptesParIDs(const Contexte&,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Uses the same text measure as the first page, so a given account weighs the same in both.
  return PageDeLaTable(mem_.Comptes, ids, b, texteDuCompte);
}

std::expected<void, Erreur> ComptesMemoire::SuspendreCompte(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // find rather than operator[], which would insert an empty account under an unknown identifier;
  // the three updates below do the same.
  if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { it->second.Statut = "suspendu"; }
  return {};
}

std::expected<void, Erreur> ComptesMemoire::MarquerEmailVerifie(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { it->second.EmailVerifie = true; }
  return {};
}

std::expected<void, Erreur> ComptesMemoire::MarquerTelephoneVerifie(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { it->second.TelephoneVerifie = true; }
  return {};
}

std::expected<void, Erreur> ComptesMemoire::MajZoneDuCompte(const Contexte&, const std::string& id,
                                                            const std::string& zone) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { it->second.ZoneID = zone; }
  return {};
}

}  // namespace identite
