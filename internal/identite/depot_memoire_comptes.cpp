#include "internal/identite/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/email.hpp"
#include "internal/socle/identifiants.hpp"

namespace identite {

namespace {
bool egalEmail(std::string_view a, std::string_view b) { return NormaliserEmail(a) == NormaliserEmail(b); }
// An account by its identifier, or null; under the lock.
auto trouverCompte(const EtatMemoire& mem) {
  return [&mem](const std::string& id) -> const Compte* {
    auto it = mem.Comptes.find(id);
    return it == mem.Comptes.end() ? nullptr : &it->second;
  };
}
}  // namespace

ComptesMemoire::ComptesMemoire(EtatMemoire& mem, Horloge horloge) : mem_(mem), horloge_(std::move(horloge)) {}

Instant ComptesMemoire::Maintenant() const { return horloge_ ? horloge_() : std::chrono::system_clock::now(); }

std::expected<Compte, Erreur> ComptesMemoire::CreerCompte(const Contexte&, const Compte& c) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, existant] : mem_.Comptes) {
    if (egalEmail(existant.EmailPrincipal, c.EmailPrincipal)) { return std::unexpected(Erreur(ErrEmailPris)); }
  }
  Compte cree = c;
  cree.ID = NouvelUUID();
  cree.CreeLe = Maintenant();
  // What PostgreSQL does not insert takes its column default, so both stores hand back the same account.
  if (cree.Statut.empty()) { cree.Statut = "cree"; }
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
    if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) { trouves.emplace(id, it->second); }
  }
  return trouves;
}

namespace {

// Oldest first; the map is by identifier, so a stable sort leaves equal instants in that order.
// Only pointers are sorted: the paged form copies no record but the first page's.
std::vector<const Compte*> comptesDansLOrdre(const EtatMemoire& mem) {
  std::vector<const Compte*> ordre;
  ordre.reserve(mem.Comptes.size());
  for (const auto& [id, c] : mem.Comptes) { ordre.push_back(&c); }
  std::stable_sort(ordre.begin(), ordre.end(), [](const Compte* a, const Compte* b) { return a->CreeLe < b->CreeLe; });
  return ordre;
}

// What the back office's view writes of an account's own text.
std::int64_t texteDuCompte(const Compte& c) {
  return static_cast<std::int64_t>(c.Prenom.size() + c.InitialePublique.size() + c.EmailPrincipal.size());
}

}  // namespace

std::expected<std::vector<Compte>, Erreur> ComptesMemoire::TousLesComptes(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Compte> tous;
  for (const Compte* c : comptesDansLOrdre(mem_)) { tous.push_back(*c); }
  return tous;
}

std::expected<DebutDeListe<Compte>, Erreur> ComptesMemoire::DebutTousLesComptes(const Contexte&, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<std::string> ids;
  for (const Compte* c : comptesDansLOrdre(mem_)) { ids.push_back(c->ID); }
  return DebutEnMemoire<Compte>(std::move(ids), b, trouverCompte(mem_), texteDuCompte);
}

std::expected<std::vector<Compte>, Erreur> ComptesMemoire::ComptesParIDs(const Contexte&,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageEnMemoire<Compte>(ids, b, trouverCompte(mem_), texteDuCompte);
}

std::expected<void, Erreur> ComptesMemoire::SuspendreCompte(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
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
