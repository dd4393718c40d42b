#include "internal/socle/echec.hpp"

#include <string>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/journal.hpp"

void RepondreEchec(Reponse& w, const Requete& r, const Erreur& e, std::string_view texte) {
  Journaliser(r, e);
  WriteErr(w, 500, texte);
}

Refus RefusEchec(const Requete& r, const Erreur& e, std::string_view texte) {
  Journaliser(r, e);
  return Refus{500, std::string(texte)};
}
