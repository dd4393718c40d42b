#pragma once
// The JSON view of an account, answered by every route that returns one.
#include <boost/json/fwd.hpp>

#include <vector>

#include "internal/socle/compte.hpp"

namespace identite {

// The account's 14 keys, then each fragment's keys copied over in order (a fragment's key replaces
// one of the same name); keys in byte order. The password hash and the home zone never appear.
boost::json::object VueDuCompte(const Compte& c, const std::vector<boost::json::object>& fragments);
boost::json::object VueDuCompte(const Compte& c);

}  // namespace identite
