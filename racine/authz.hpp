#pragma once
// The guard checks, shared by the five guards of the server and by the gates that apply the same
// rules (the import gate refuses a suspended account and stale terms with the same answers).
#include "internal/socle/http_fwd.hpp"

// Neither suspended nor deleted.
bool compteActif(const Compte& c);
// 403 {"code":"compte_suspendu","error":"compte suspendu"}.
void refuserCompteSuspendu(Reponse& w);
// 403 with the current terms version, so the front end knows which version to show.
void refuserConditions(Reponse& w);
