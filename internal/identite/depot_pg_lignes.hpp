#pragma once
// The account columns every PostgreSQL read of an account selects, shared by the identity area's
// repository files.
#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"

namespace pg { class Ligne; }

namespace identite {

// avant + the 16 account columns + apres; the columns carry no table prefix.
std::string AvecChampsCompte(std::string_view avant, std::string_view apres);
Compte LireCompte(const pg::Ligne& l);

}  // namespace identite
