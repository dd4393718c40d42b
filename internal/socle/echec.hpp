#pragma once
// A store or service call that failed while serving a request: the cause goes to the log with the
// request, the client only gets the route's fixed text, never the cause.
#include <string_view>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

class Erreur;

inline constexpr std::string_view kErreurInterne = "erreur interne";

// Logs the cause, then answers 500 with the fixed text: `if (!lu) { return RepondreEchec(w, r, lu.error()); }`.
// A list's bound reached (ErrPlafondAtteint, plafonds.hpp) or an account's text full
// (ErrTexteDuCompte, texte_du_compte.hpp) answers 507 with the bound's own text.
void RepondreEchec(Reponse& w, const Requete& r, const Erreur& e, std::string_view texte = kErreurInterne);
// The same, for a helper that hands its refusal back instead of writing it.
Refus RefusEchec(const Requete& r, const Erreur& e, std::string_view texte = kErreurInterne);
