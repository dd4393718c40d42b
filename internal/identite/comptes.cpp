/*
 * Compares versions by equality, not order; a null account gives false.
 */
#include "internal/identite/comptes.hpp"

namespace identite {

bool AJour(const Compte* c) { return c != nullptr && c->ConditionsVersion == VersionConditionsCourante; }

}  // namespace identite
