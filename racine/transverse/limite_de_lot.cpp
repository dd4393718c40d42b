/*
 * Reads a batch size from the request text, yielding a bounded count or a refusal for the caller
 * to send.
 */
#include "racine/transverse/limite_de_lot.hpp"

#include <algorithm>
#include <string>

#include "internal/socle/http.hpp"
#include "internal/socle/limite.hpp"
#include "internal/socle/refus.hpp"

std::expected<int, Refus> limiteDeLot(const Requete& r, int defaut, int plafond) {
  const std::string brut = r.ParametreRequete("limite");
  // Returned without the cap below: defaut 50 with plafond 20 gives 50, so callers keep defaut
  // within plafond.
  if (brut.empty()) { return defaut; }
  const std::optional<int> n = LireLimite(brut);
  if (!n || *n <= 0) { return std::unexpected(Refus{400, "limite doit être un entier positif"}); }
  return std::min(*n, plafond);
}
