/*
 * Turns environment text into settings, with a fixed outcome for absent or unreadable values. The
 * environment is passed as a function from name to text, so callers can substitute their own.
 */
#include "racine/config.hpp"

#include <cstdlib>

#include "internal/socle/email.hpp"

Environnement environnementDuProcessus() {
  return [](std::string_view nom) {
    const char* v = std::getenv(std::string(nom).c_str());
    // An unset variable and an empty one look the same to callers.
    return v ? std::string(v) : std::string();
  };
}

bool cookieSecureDepuisEnv(const Environnement& env) {
  // Untrimmed on purpose: only the exact false spellings turn the attribute off; anything
  // unreadable keeps it on, the safe side.
  const std::string v = env("VELKOR_API_COOKIE_SECURE");
  for (std::string_view faux : {"0", "f", "F", "false", "False", "FALSE"}) {
    if (v == faux) { return false; }
  }
  return true;
}

std::set<std::string, std::less<>> adminEmailsDepuisEnv(std::string_view brut) {
  std::set<std::string, std::less<>> emails;
  while (true) {
    auto virgule = brut.find(',');
    // At the last piece virgule is npos and substr takes all that remains. For "a,,b" the empty
    // middle piece is dropped.
    std::string e = NormaliserEmail(brut.substr(0, virgule));
    if (!e.empty()) { emails.insert(std::move(e)); }
    if (virgule == std::string_view::npos) { break; }
    brut.remove_prefix(virgule + 1);
  }
  return emails;
}

bool moissonDansesDepuisEnv(const Environnement& env) { return env("VELKOR_MOISSON_DANSES") == "1"; }

std::size_t borneDepuisEnv(std::string_view brut, std::size_t defaut) {
  // Ten digits give at most 9999999999, so the sum cannot overflow a 64-bit size_t.
  if (brut.empty() || brut.size() > 10) { return defaut; }
  std::size_t n = 0;
  for (char c : brut) {
    if (c < '0' || c > '9') { return defaut; }
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  // 4294967296 is still accepted; 4294967297 and 0 give the default.
  if (n == 0 || n > (std::size_t{1} << 32)) { return defaut; }
  return n;
}
