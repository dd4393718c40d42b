/*
 * Builds the import gate from three start-up settings and answers what its guard asks. A gate
 * comes out only when the flag is exactly "1", the trimmed secret is long enough and an account is
 * listed; the first check that fails supplies the description lignePorteImport puts in its
 * warning. The record is const and shared once built, so a new secret needs a new gate.
 */
#include "racine/transverse/porte_import.hpp"

#include <fmt/format.h>

#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/config.hpp"
#include "racine/porte_service.hpp"

bool PorteImport::prouve(const Requete& r) const { return prouveBearer(secret, r); }

bool PorteImport::prouveEnTete(std::string_view authorization) const { return prouveBearer(secret, authorization); }

std::string PorteImport::adresseVisee(std::string_view enTeteCompte) const {
  std::string adresse = NormaliserEmail(enTeteCompte);
  return adresse.empty() ? compteUnique() : adresse;
}

std::string PorteImport::compteUnique() const { return comptes.size() == 1 ? *comptes.begin() : std::string(); }

std::pair<std::shared_ptr<const PorteImport>, std::string> construirePorteImport(std::string_view drapeau,
                                                                                 std::string_view secret,
                                                                                 std::string_view comptes) {
  if (drapeau != "1") { return {nullptr, "drapeau VELKOR_IMPORT_CLI absent ou ≠ \"1\""}; }
  // A view into the caller's text, copied once the gate is built. Trimming comes before measuring,
  // so blanks around a short secret do not help it reach the minimum.
  const std::string_view rogne = RognerEspaces(secret);
  if (rogne.empty()) {
    return {nullptr, "secret absent (VELKOR_IMPORT_CLI_SECRET vide : aucun Secret Vault matérialisé ici)"};
  }
  if (rogne.size() < kLongueurMinSecretImport) {
    return {nullptr, fmt::format("secret trop court ({} caractères, minimum {}) — un secret de dépannage "
                                 "n'est pas un secret",
                                 rogne.size(), kLongueurMinSecretImport)};
  }
  auto adresses = adminEmailsDepuisEnv(comptes);
  if (adresses.empty()) {
    return {nullptr, "aucun compte visé (VELKOR_IMPORT_CLI_COMPTES vide) — une porte sans cible ne sert à rien"};
  }
  // Counted before the move: braces evaluate left to right, so the description would otherwise
  // read a moved-from set.
  const std::size_t n = adresses.size();
  return {std::make_shared<const PorteImport>(PorteImport{std::string(rogne), std::move(adresses)}),
          fmt::format("armée sur {} compte(s) visé(s)", n)};
}

std::optional<std::string> lignePorteImport(std::string_view drapeau, const std::shared_ptr<const PorteImport>& porte,
                                            const std::string& description) {
  if (porte) {
    return fmt::format("⚠ PORTE D'IMPORT CLI ACTIVE ({}) — écriture hors navigateur, jeton porteur", description);
  }
  if (drapeau == "1") {
    return fmt::format("⚠ VELKOR_IMPORT_CLI=1 mais porte NON armée ({}) — routes /v0/import ABSENTES", description);
  }
  return std::nullopt;
}

void handleImportCheminInconnu(Reponse& w, const Requete&) {
  w.DefinirEnTete("Content-Type", "text/plain; charset=utf-8");
  w.DefinirEnTete("X-Content-Type-Options", "nosniff");
  w.EcrireStatut(404);
  w.Ecrire("404 page not found\n");
}

std::string dureeCourte(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // Nearest millisecond, ties to even: 500 µs gives 0, hence "0s", and 1.5 ms gives "2ms".
  auto ms = round<milliseconds>(d).count();
  if (ms == 0) { return "0s"; }
  std::string signe = ms < 0 ? "-" : "";
  if (ms < 0) { ms = -ms; }
  if (ms < 1000) { return fmt::format("{}{}ms", signe, ms); }
  // 1500 goes from "1.500" to "1.5s". The point stops the zero-stripping loop, so 10000 gives
  // "10s" and not "1s".
  auto secondes = [](long long millis) {
    std::string t = fmt::format("{}.{:03}", millis / 1000, millis % 1000);
    while (t.back() == '0') { t.pop_back(); }
    if (t.back() == '.') { t.pop_back(); }
    return t + "s";
  };
  // 3723004 ms splits into 1, 2 and 3004, written "1h2m3.004s"; a full hour keeps its zeros,
  // "1h0m0s".
  const long long h = ms / 3600000, m = ms / 60000 % 60, reste = ms % 60000;
  if (h > 0) { return fmt::format("{}{}h{}m{}", signe, h, m, secondes(reste)); }
  if (m > 0) { return fmt::format("{}{}m{}", signe, m, secondes(reste)); }
  return signe + secondes(reste);
}
