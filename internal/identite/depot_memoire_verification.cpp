/*
 * Keeps pending e-mail verifications in memory, at most one per account, and limits how often one
 * may be sent. CreerVerificationEmail replaces the account's previous one,
 * VerificationEmailParJeton finds it by digest without removing it, and ConsommerVerificationEmail
 * then removes it by ID. CompterEnvoiVerification keeps a separate log of sends.
 */
#include "internal/identite/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"

namespace identite {

std::expected<VerificationEmail, Erreur> ComptesMemoire::CreerVerificationEmail(const Contexte&,
                                                                                const VerificationEmail& v) {
  std::lock_guard verrou(mem_.Mu);
  std::erase_if(mem_.VerificationsEmail, [&](const auto& kv) { return kv.second.CompteID == v.CompteID; });
  VerificationEmail stockee = v;
  // ID and issue time are set here whatever the caller put in v, and the returned copy carries
  // them.
  stockee.ID = NouvelUUID();
  stockee.EmiseLe = Maintenant();
  mem_.VerificationsEmail[stockee.ID] = stockee;
  return stockee;
}

std::expected<std::optional<VerificationEmail>, Erreur> ComptesMemoire::VerificationEmailParJeton(
    const Contexte&, const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, v] : mem_.VerificationsEmail) {
    if (v.Jeton == hash) { return v; }
  }
  return std::nullopt;
}

std::expected<bool, Erreur> ComptesMemoire::ConsommerVerificationEmail(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // Of two callers racing with the same ID, the lock lets one erase it and get true; the other
  // gets false.
  return mem_.VerificationsEmail.erase(id) == 1;
}

std::expected<bool, Erreur> ComptesMemoire::CompterEnvoiVerification(const Contexte&, const std::string& compteID,
                                                                     const std::string& email,
                                                                     std::chrono::system_clock::time_point maintenant) {
  std::lock_guard verrou(mem_.Mu);
  const auto depuis = maintenant - std::chrono::hours(1);
  // The window is open at its old end: at 12:00:00 a send from 11:00:00 is dropped and one from
  // 11:00:01 still counts.
  std::erase_if(mem_.EnvoisVerification, [&](const auto& e) { return e.EnvoyeLe <= depuis; });
  int duCompte = 0, deLAdresse = 0;
  // One counted later than `maintenant` (another server's clock) counts as well.
  for (const auto& e : mem_.EnvoisVerification) {
    duCompte += e.CompteID == compteID;
    deLAdresse += e.Email == email;
  }
  // Either limit suffices to refuse, and the refusal comes before the push, so refused attempts do
  // not lengthen the wait.
  if (duCompte >= EnvoisVerificationParHeure || deLAdresse >= EnvoisVerificationParHeure) { return false; }
  mem_.EnvoisVerification.push_back({.CompteID = compteID, .Email = email, .EnvoyeLe = maintenant});
  return true;
}

}  // namespace identite
