// The gallery's wiring: its handler group over the server's store and thumbnail addresses.
#include "racine/cablage/galerie.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "internal/socle/ecriture.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

groupeGalerie::groupeGalerie(Serveur& s)
    : serveur(s), pageEnSession(*s.depot), vignettes(s), handlers{*s.depot, vignettes} {}

LuAvecSession<groupeGalerie::pageLue> groupeGalerie::LirePage(const Requete& r, const std::string& hashJeton) {
  auto f = solo::FiltreDeLaRequete(r);
  // Refused filters read no page: the session alone, so that the guard still answers first.
  if (!f) {
    return {.Session = sessions(serveur).CompteDuJeton(r.Ctx(), hashJeton),
            .Lu = std::unexpected(std::move(f.error()))};
  }
  auto lu = pageEnSession.PageDeSession(r.Ctx(), hashJeton, *f);
  if (lu) {
    if (!lu->Session) { return {.Session = std::nullopt}; }
    return {.Session = std::move(lu->Session->Compte), .Lu = std::move(lu->Page)};
  }
  // Without the session read nobody is signed in; a failed page is the page's own answer.
  if (!lu.error().Session) { return {.Session = std::unexpected(std::move(lu.error().E))}; }
  return {.Session = std::move(lu.error().Session->Compte),
          .Lu = std::expected<solo::PageGalerie, Erreur>(std::unexpect, std::move(lu.error().E))};
}

void groupeGalerie::RepondrePage(Reponse& w, const Requete& r, const Compte&, pageLue& lue) {
  if (!lue) { return WriteRefus(w, lue.error()); }
  handlers.RepondrePage(w, r, *lue);
}

std::shared_ptr<groupeGalerie> enregistrerRoutesGalerie(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeGalerie>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesGalerie(m, groupe->handlers, s,
                                 s.AuthAvec<groupeGalerie::pageLue>(
                                     std::bind_front(&groupeGalerie::LirePage, groupe.get()),
                                     std::bind_front(&groupeGalerie::RepondrePage, groupe.get())));
  return groupe;
}
