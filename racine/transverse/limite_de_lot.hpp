#pragma once
// The batch size of the workers' queues, from the query parameter `limite`.
#include <expected>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

// Absent or empty: `defaut`. Otherwise a decimal integer above 0 (400 "limite doit être un entier
// positif" else), cut to `plafond`; a number too long for any integer type is cut too.
std::expected<int, Refus> limiteDeLot(const Requete& r, int defaut, int plafond);
