#include "internal/bornes/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/email.hpp"
#include "internal/socle/identifiants.hpp"

namespace bornes {

std::expected<std::vector<AccesComplet>, Erreur> PaliersMemoire::ListerAccesComplet(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<AccesComplet> tous;
  tous.reserve(mem_.AccesComplet.size());
  for (const auto& [id, a] : mem_.AccesComplet) { tous.push_back(a); }
  std::sort(tous.begin(), tous.end(), [](const AccesComplet& a, const AccesComplet& b) {
    if (a.AccordeLe != b.AccordeLe) { return a.AccordeLe < b.AccordeLe; }
    return a.Email < b.Email;
  });
  return tous;
}

std::expected<AccesComplet, Erreur> PaliersMemoire::AccorderAccesComplet(const Contexte&, const AccesComplet& a) {
  AccesComplet accorde = a;
  accorde.Email = NormaliserEmail(a.Email);
  // Under the one lock the test and the insertion are one step, as the unique index makes them on
  // PostgreSQL.
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, existant] : mem_.AccesComplet) {
    if (NormaliserEmail(existant.Email) == accorde.Email) { return std::unexpected(Erreur(ErrEmailPris)); }
  }
  accorde.ID = NouvelUUID();
  if (accorde.AccordeLe == std::chrono::system_clock::time_point{}) {
    accorde.AccordeLe = std::chrono::system_clock::now();
  }
  mem_.AccesComplet[accorde.ID] = accorde;
  return accorde;
}

std::expected<std::optional<AccesComplet>, Erreur> PaliersMemoire::AccesCompletParEmail(const Contexte&,
                                                                                       const std::string& email) {
  const std::string cherche = NormaliserEmail(email);
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, a] : mem_.AccesComplet) {
    if (NormaliserEmail(a.Email) == cherche) { return a; }
  }
  return std::nullopt;
}

std::expected<bool, Erreur> PaliersMemoire::RetirerAccesComplet(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.AccesComplet.erase(id) > 0;
}

}  // namespace bornes
