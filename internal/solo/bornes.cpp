#include "internal/solo/bornes.hpp"

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"

namespace solo {

void refusBorne::Ecrire(Reponse& w) const { WriteErrCode(w, 507, Code, Message); }

void refusDuQuota::Ecrire(Reponse& w) const {
  WriteErrCode(w, 507, "quota_depasse",
               "ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne rejoindra pas ton compte");
}

}  // namespace solo
