#include "internal/socle/echec.hpp"

#include <string>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/plafonds.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace {
// A bound is no failure of the store: its text is the client's, and nothing goes to the log.
constexpr std::string_view kCodePlafond = "plafond_atteint";
}  // namespace

void RepondreEchec(Reponse& w, const Requete& r, const Erreur& e, std::string_view texte) {
  if (e.est(ErrPlafondAtteint)) { return WriteErrCode(w, 507, kCodePlafond, e.Message()); }
  if (e.est(ErrTexteDuCompte)) { return WriteErrCode(w, 507, kCodePlafond, ErrTexteDuCompte.message); }
  Journaliser(r, e);
  WriteErr(w, 500, texte);
}

Refus RefusEchec(const Requete& r, const Erreur& e, std::string_view texte) {
  if (e.est(ErrPlafondAtteint)) { return Refus{507, e.Message(), std::string(kCodePlafond)}; }
  if (e.est(ErrTexteDuCompte)) { return Refus{507, std::string(ErrTexteDuCompte.message), std::string(kCodePlafond)}; }
  Journaliser(r, e);
  return Refus{500, std::string(texte)};
}
