#pragma once
// The shooting-zone consent rules, read from the account's remembered regime.
#include "internal/socle/compte.hpp"

namespace identite {

// May a zone be written now? No account: no.
bool ZonePriseAutorisee(const Compte* c, bool pourCetteFois);
// Must the client ask before sending a zone?
bool ZoneDePriseADemander(const Compte& c);

}  // namespace identite
