#pragma once
// The import gate: a command-line importer, outside any browser, proves one bearer secret and acts
// for one of the deployment's listed accounts. Closed unless configured; a closed gate and a wrong
// secret look the same from outside: the multiplexer's plain 404. The record and its settings; the
// guard is the server's (Serveur::requireImport, authz.cpp), the routes are the gate's own
// (cli_import.hpp, beside it).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/http_fwd.hpp"

inline constexpr std::size_t kLongueurMinSecretImport = 32;  // bytes, after trimming

struct PorteImport {
  std::string secret{};                        // trimmed; never logged
  std::set<std::string, std::less<>> comptes{};  // normalised e-mail addresses

  // "Authorization: Bearer <secret>", compared in constant time over the secret's length.
  bool prouve(const Requete& r) const;
  bool prouveEnTete(std::string_view authorization) const;
  // The address an "X-Velkor-Compte" value names, normalised; when it names none, compteUnique().
  // It may be empty or unlisted: the guard refuses it then.
  std::string adresseVisee(std::string_view enTeteCompte) const;
  // The only listed address, or empty when several are listed.
  std::string compteUnique() const;
};

// The gate, or none, and the description start-up logs (it never holds the secret).
std::pair<std::shared_ptr<const PorteImport>, std::string> construirePorteImport(std::string_view drapeau,
                                                                                 std::string_view secret,
                                                                                 std::string_view comptes);

// The start-up line of the gate: the armed warning, the warning of a flag "1" without a gate, or
// nothing when the flag is not "1".
std::optional<std::string> lignePorteImport(std::string_view drapeau, const std::shared_ptr<const PorteImport>& porte,
                                            const std::string& description);

// "404 page not found" in plain text, as the multiplexer answers a path no route serves.
void handleImportCheminInconnu(Reponse& w, const Requete& r);

// Go's short notation of a duration rounded to the millisecond: "0s", "12ms", "1.5s", "2m3.004s".
std::string dureeCourte(std::chrono::nanoseconds d);
