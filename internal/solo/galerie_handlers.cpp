/*
 * Serves the gallery's page and its grouping counts as JSON. A page request has its query string
 * turned into a filter, which the repository reads with, and the result is written out video by
 * video as text. A grouping request is matched against the table of axes, then answered through a
 * paged list that calls back into the repository. The repository works with UUIDs while clients
 * see encoded identifiers, so decoding happens as filters are read and encoding as buckets are
 * written.
 */
#include "internal/solo/galerie_handlers.hpp"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/limite.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/vocabulaires.hpp"
#include "internal/video/video.hpp"

namespace solo {

namespace json = boost::json;

// Only the identifiers and the level can refuse the request here. The sort and direction pass
// through as typed, and a bad cursor surfaces later, as the repository's ErrCurseurIllisible.
std::expected<FiltreGalerie, Refus> FiltreDeLaRequete(const Requete& r) {
  FiltreGalerie f;
  // Trimmed so that a search of blanks alone counts as no filter and does not switch the default
  // sort from "ajout" to "prise".
  f.Recherche = std::string(RognerEspaces(r.ParametreRequete("q")));
  f.Etiquette = r.ParametreRequete("etiquette");
  f.Niveau = r.ParametreRequete("niveau");
  f.Danse = r.ParametreRequete("danse");
  f.RefLocale = r.ParametreRequete("ref_locale");
  f.NonDatees = r.ParametreRequete("non_datees") == "true";
  f.Tri = r.ParametreRequete("tri");
  f.Curseur = r.ParametreRequete("curseur");
  f.Sens = r.ParametreRequete("sens");
  // Unreadable is 0, the default page; beyond int meets the page's bounds like any other number.
  f.Limite = LireLimite(r.ParametreRequete("limite")).value_or(0);
  // Every identifier is read; the refusal names the last one that failed, in this order.
  struct Identifiant {
    std::string_view cle;
    Domaine domaine;
    std::string FiltreGalerie::*champ;
  };
  // May outlive the loop's entries, since it views their string literals. With both "prof" and
  // "lieu" malformed, it ends as "lieu".
  std::string_view echec;
  for (const Identifiant& i : {Identifiant{"prof", Domaine::Prof, &FiltreGalerie::ProfID},
                               Identifiant{"evenement", Domaine::Evenement, &FiltreGalerie::EvenementID},
                               Identifiant{"cours", Domaine::Espace, &FiltreGalerie::EspaceID},
                               Identifiant{"lieu", Domaine::LieuPerso, &FiltreGalerie::LieuPersoID}}) {
    const std::string brut = r.ParametreRequete(i.cle);
    if (brut.empty()) { continue; }
    auto uuid = DecoderID(i.domaine, brut);
    if (!uuid) {
      echec = i.cle;
      continue;
    }
    f.*i.champ = *uuid;
  }
  if (!echec.empty()) {
    return std::unexpected(Refus{400, fmt::format("le filtre « {} » n'est pas un identifiant de ce domaine", echec)});
  }
  // Checked after the identifiers, so a request wrong on both counts is told of the identifier.
  if (!f.Niveau.empty() && !Parmi(niveauxQualification, f.Niveau)) {
    return std::unexpected(Refus{400, "niveau invalide (debutant|intermediaire|avance)"});
  }
  return f;
}

namespace {

struct Axe {
  std::optional<Domaine> domaine{};  // keys that are record identifiers, shown as public identifiers
  std::string_view sans{};           // the label of the bucket without a value
};

// The same seven names as RegroupementsValides. The 400 message in CompterLesRegroupements spells
// them out by hand, so a new axis has to be added there too.
const std::map<std::string_view, Axe, std::less<>> kAxes{
    {"prof", {Domaine::Prof, "sans prof indiqué"}},
    {"danse", {std::nullopt, "sans danse indiquée"}},
    {"evenement", {Domaine::Evenement, "sans événement indiqué"}},
    {"cours", {Domaine::Espace, "sans cours indiqué"}},
    {"lieu", {Domaine::LieuPerso, "sans lieu indiqué"}},
    {"niveau", {std::nullopt, "sans niveau indiqué"}},
    {"etiquette", {std::nullopt, "sans étiquette"}},
};

}  // namespace

template <class E>
void EcrireVideoQualifiee(E& e, const VideoQualifiee& v, const video::AdresseLecture* vignette) {
  video::ComplementsVue<E> en_plus{.Vignette = vignette,
                                   .Qualification = [&v](E& f) { EcrireQualification(f, v.Quali, v.Profs); }};
  video::EcrireVue(e, v.V, en_plus);
}

// The template's body is visible only in this source, so a writer without an instantiation here
// would fail at link time.
template void EcrireVideoQualifiee<EcrivainJSON>(EcrivainJSON&, const VideoQualifiee&, const video::AdresseLecture*);
template void EcrireVideoQualifiee<ConstructeurJSON>(ConstructeurJSON&, const VideoQualifiee&,
                                                     const video::AdresseLecture*);

void HandlersGalerie::PeindreLaGalerie(Reponse& w, const Requete& r, const Compte& c) {
  auto f = FiltreDeLaRequete(r);
  if (!f) { return WriteRefus(w, f.error()); }
  RepondrePage(w, r, Depot.VideosQualifiees(r.Ctx(), c.ID, *f));
}

void HandlersGalerie::RepondrePage(Reponse& w, const Requete& r, const std::expected<PageGalerie, Erreur>& page) {
  if (!page) {
    // A cursor that does not decode is the client's mistake and gets a 400; other failures go
    // through RepondreEchec.
    if (page.error().est(ErrCurseurIllisible)) {
      return WriteErr(w, 400, "curseur illisible ou étranger au tri demandé");
    }
    return RepondreEchec(w, r, page.error());
  }
  // The page is the server's most frequent answer: written straight as text, without a tree.
  std::string corps;
  // Only an estimate to limit reallocations: a page of 50 videos reserves 64,256 bytes, and longer
  // text still grows the string.
  corps.reserve(256 + 1280 * page->Videos.size());
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle("curseur_arriere");
  ChaineOuNul(e, page->CurseurArriere);
  e.Cle("curseur_avant");
  ChaineOuNul(e, page->CurseurAvant);
  e.Cle("tri_applique");
  e.Chaine(page->TriApplique);
  e.Cle("videos");
  e.Tableau();
  for (const VideoQualifiee& v : page->Videos) {
    // The address lives for one iteration, and the writer receives a pointer to it, null when
    // there is none.
    auto adresse = Vignettes.AdresseDeVignette(r.Ctx(), v.V);
    EcrireVideoQualifiee(e, v, adresse ? &*adresse : nullptr);
  }
  e.FinTableau();
  e.FinObjet();
  WriteJSONTexte(w, 200, std::move(corps));
}

void HandlersGalerie::CompterLesRegroupements(Reponse& w, const Requete& r, const Compte& c) {
  const std::string par = r.ParametreRequete("par");
  auto axe = kAxes.find(par);
  if (axe == kAxes.end()) { return WriteErr(w, 400, "par attendu : prof|danse|evenement|cours|lieu|niveau|etiquette"); }
  // Both readers own copies of the account and the axis, so they stay usable once the list is
  // moved away. They borrow `this`, which must outlive the list.
  ListeEnPages<PaquetGalerie> paquets(
      [this, compte = c.ID, par](const Contexte& ctx, const BornePage& b) {
        return Depot.DebutRegroupementVideos(ctx, compte, par, b);
      },
      [this, compte = c.ID, par](const Contexte& ctx, const std::vector<std::string>& cles, const BornePage& b) {
        return Depot.PaquetsParCles(ctx, compte, par, cles, b);
      },
      &PaquetGalerie::Cle);
  RepondreAvecListeEnPages(w, r, 200, json::object{{"par", par}}, "paquets", std::move(paquets),
                           [a = &axe->second](const PaquetGalerie& p) {
                             json::object o;
                             // The bucket without a value gets a null key and its axis's label;
                             // its own Libelle is ignored.
                             if (p.Cle.empty()) {
                               o["cle"] = nullptr;
                               o["libelle"] = a->sans;
                             } else {
                               // Text axes such as "danse" show the stored key unchanged.
                               o["cle"] = a->domaine ? EncoderID(*a->domaine, p.Cle) : p.Cle;
                               o["libelle"] = p.Libelle;
                             }
                             o["nb"] = p.Nb;
                             return o;
                           });
}

// The bound handlers keep the address of `h`, which must outlive the multiplexer. A given `page`
// is registered as it is, without g.Auth around it, so it has to bring its own authentication.
void EnregistrerRoutesGalerie(Multiplexeur& mux, HandlersGalerie& h, Gardes& g, Handler page) {
  mux.Handle("GET /v0/videos",
             page ? std::move(page) : g.Auth(std::bind_front(&HandlersGalerie::PeindreLaGalerie, &h)));
  mux.Handle("GET /v0/videos/regroupements", g.Auth(std::bind_front(&HandlersGalerie::CompterLesRegroupements, &h)));
}

}  // namespace solo
