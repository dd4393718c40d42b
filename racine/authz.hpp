#pragma once
// The guard checks, shared by the five guards of the server and the import gate's (authz.cpp).
#include <string_view>

#include "internal/socle/http_fwd.hpp"

// Neither suspended nor deleted.
bool compteActif(const Compte& c);
// 403 {"code":"compte_suspendu","error":"compte suspendu"}.
void refuserCompteSuspendu(Reponse& w);
// 403 with the current terms version, so the front end knows which version to show; the import
// gate says whose terms they are.
void refuserConditions(Reponse& w, std::string_view texte = "les conditions de service n'ont pas été acceptées");
