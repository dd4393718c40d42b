#pragma once
// The query parameter `limite` of the paged and batched routes, read the one way: each route then
// applies its own default, floor and ceiling.
#include <optional>
#include <string_view>

// A decimal integer with an optional sign, held at int's bound of its sign when beyond it (2^40 asks
// for the most, not for nothing). Empty, blank or anything else: no value.
std::optional<int> LireLimite(std::string_view texte);
