#pragma once
// The route table: every area's registration, in a fixed order.
#include "internal/socle/http_fwd.hpp"

struct Serveur;
namespace plateforme { class Routeur; }

// Registers every group on the multiplexer and returns it wrapped by sansCache.
Handler routes(Serveur& s, plateforme::Routeur& mux);
