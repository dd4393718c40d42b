/*
 * Runs the dance vocabulary: public reads, the administrators' decisions, and the harvest of names
 * not yet decided. Typed names are turned into recall keys by CleDeRappel before they are compared
 * or stored, so two spellings with one key are one dance. The decision handlers check and trim the
 * request, build the key, then hand a single write to the store. The harvest reads the typed texts
 * and the whole vocabulary, groups the texts by key in memory and writes nothing. The canonical
 * lookups work on a map the caller passes in and take no lock.
 */
#include "internal/commun/danses.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace commun {

namespace json = boost::json;

namespace {

struct promouvoirDanseReq {
  std::string Valeur{}, Libelle{}, Famille{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("valeur", &promouvoirDanseReq::Valeur), Champ("libelle", &promouvoirDanseReq::Libelle),
                      Champ("famille", &promouvoirDanseReq::Famille)};
  }
};

struct rattacherAliasDanseReq {
  std::string Valeur{}, De{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("valeur", &rattacherAliasDanseReq::Valeur), Champ("de", &rattacherAliasDanseReq::De)};
  }
};

struct ecarterDanseReq {
  std::string Valeur{}, Motif{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("valeur", &ecarterDanseReq::Valeur), Champ("motif", &ecarterDanseReq::Motif)};
  }
};

bool blanc(std::string_view s) { return RognerEspaces(s).empty(); }

// Makes a display label, not a key: it serves as the label of an alias, and of a promoted dance
// when the administrator typed none. Keys come from CleDeRappel.
std::string nomNormalise(std::string_view s) { return MinusculesUTF8(RognerEspaces(s)); }

// An absent family or alias target is held as an empty string inside the program but leaves as
// JSON null.
json::value texteOuNul(const std::string& s) { return s.empty() ? json::value(nullptr) : json::value(s); }

// Views are written in key order: the writer sorts map-built objects, and these already are.
json::object danseVueVocabulaire(const Danse& d) {
  return {{"alias_de", texteOuNul(d.AliasDe)},
          {"cle", d.Cle},
          {"famille", texteOuNul(d.ParentCle)},
          {"libelle", d.Libelle},
          {"statut", d.Statut}};
}

json::array dansesVues(const std::vector<Danse>& danses) {
  json::array vues;
  vues.reserve(danses.size());
  for (const Danse& d : danses) { vues.push_back(danseVueVocabulaire(d)); }
  return vues;
}

// Carries the e-mail of the administrator who decided, and is used only by AdminLister, behind the
// Admin guard.
json::object ecarteeVue(const DanseEcartee& e) {
  return {{"cle", e.Cle}, {"le", TempsRFC3339(e.Le)}, {"motif", e.Motif}, {"par", e.Par}};
}

json::object candidateVue(const CandidateDanse& c) {
  return {{"cle", c.Cle}, {"graphie", c.Graphie}, {"nb_comptes", c.NbComptes}, {"premier_mois", c.PremierMois}};
}

// The harvest's accumulator for one key.
struct cumul {
  // A set, so that an account that typed three spellings of one key still counts once toward the
  // threshold.
  std::set<std::string> comptes{};
  std::map<std::string, std::int64_t> graphies{};  // uses per exact spelling, in byte order
  // Starts at the latest possible instant, so the first std::min takes the time of the first pair.
  Instant premiere = Instant::max();
};

// The spelling typed by the most accounts; among equals the first in byte order, which the map's
// order gives by keeping only a strictly greater count.
std::string graphieMajoritaire(const std::map<std::string, std::int64_t>& graphies) {
  std::string choisie;
  std::int64_t meilleur = 0;
  for (const auto& [graphie, nb] : graphies) {
    // With SALSA typed by 1 account, Salsa by 2 and salsa by 2, the map yields them in that order:
    // Salsa replaces SALSA, then salsa, merely equal, replaces nothing.
    if (nb > meilleur) {
      choisie = graphie;
      meilleur = nb;
    }
  }
  return choisie;
}

// Floors to the UTC day before splitting into year and month. The month is padded to two digits,
// March giving 03, so that the texts sort in time order.
std::string moisUTC(Instant t) {
  const std::chrono::year_month_day j{std::chrono::floor<std::chrono::days>(t)};
  return fmt::format("{:04}-{:02}", static_cast<int>(j.year()), static_cast<unsigned>(j.month()));
}

}  // namespace

std::string CleCanonique(const std::map<std::string, Danse>& danses, const std::string& cle) {
  auto it = danses.find(cle);
  // The target is returned without being looked up in turn: if a stands for b and b for c, a gives
  // b. An alias row with an empty target falls through to its own key, so the result is not
  // emptied by it.
  if (it != danses.end() && it->second.Statut == "alias" && !it->second.AliasDe.empty()) { return it->second.AliasDe; }
  return cle;
}

std::string CanoniqueDanse(const std::map<std::string, Danse>& danses, std::string_view texte) {
  return CleCanonique(danses, CleDeRappel(texte));
}

std::string LibelleDanse(const std::map<std::string, Danse>& danses, const std::string& cle) {
  auto it = danses.find(cle);
  // An alias has a label of its own but gets an empty text here; pass the key through CleCanonique
  // first to obtain the promoted dance's label.
  if (it == danses.end() || it->second.Statut != "promue") { return {}; }
  return it->second.Libelle;
}

// Works in three passes: collect the keys already decided, accumulate the pairs under the
// remaining keys, then keep and sort those that reach the threshold.
std::vector<CandidateDanse> moissonnerDanses(const std::vector<PaireDanseCompte>& paires,
                                             const VocabulaireComplet& connu) {
  std::set<std::string, std::less<>> connues;
  // Rows count whatever their status, so aliases and retired dances are not proposed again, and
  // neither are the rejected keys added next.
  for (const Danse& d : connu.Danses) { connues.insert(d.Cle); }
  for (const DanseEcartee& e : connu.Ecartees) { connues.insert(e.Cle); }
  std::map<std::string, cumul> parCle;
  for (const PaireDanseCompte& p : paires) {
    std::string cle = CleDeRappel(p.Danse);
    // This test must stay ahead of the next line, which moves the key away. A text that leaves no
    // key is dropped.
    if (cle.empty() || connues.contains(cle)) { continue; }
    cumul& c = parCle[std::move(cle)];
    c.comptes.insert(p.CompteID);
    // Kept under the exact text, not the key. A pair stands for one account and one spelling, so
    // this counts accounts per spelling, not videos.
    ++c.graphies[p.Danse];
    c.premiere = std::min(c.premiere, p.PremiereLe);
  }
  std::vector<CandidateDanse> candidates;
  for (const auto& [cle, c] : parCle) {
    const auto nb = static_cast<std::int64_t>(c.comptes.size());
    // Distinct accounts decide, not pairs: two accounts with two spellings each bring four pairs
    // but count as 2, below the threshold of 3.
    if (nb < seuilMoissonDanses) { continue; }
    candidates.push_back({.Cle = cle, .Graphie = graphieMajoritaire(c.graphies), .NbComptes = nb,
                          .PremierMois = moisUTC(c.premiere)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const CandidateDanse& a, const CandidateDanse& b) {
    // The counts are swapped between the two sides, which sorts them downward, while the keys keep
    // their sides and sort upward. With a at 5 accounts and b at 3, the test is 3 < 5, so a comes
    // first; at equal counts the smaller key does.
    return std::tie(b.NbComptes, a.Cle) < std::tie(a.NbComptes, b.Cle);
  });
  return candidates;
}

void HandlersDanses::ListerDanses(Reponse& w, const Requete& r) {
  auto danses = Depot.Danses(r.Ctx());
  if (!danses) { return RepondreEchec(w, r, danses.error()); }
  auto version = Depot.VersionDanses(r.Ctx());
  if (!version) { return RepondreEchec(w, r, version.error()); }
  WriteJSON(w, 200, json::object{{"danses", dansesVues(*danses)}, {"version", *version}});
}

void HandlersDanses::VersionDesDanses(Reponse& w, const Requete& r) {
  auto version = Depot.VersionDanses(r.Ctx());
  if (!version) { return RepondreEchec(w, r, version.error()); }
  WriteJSON(w, 200, json::object{{"version", *version}});
}

void HandlersDanses::AdminLister(Reponse& w, const Requete& r, const Compte&) {
  auto tout = Depot.ToutesLesDanses(r.Ctx());
  if (!tout) { return RepondreEchec(w, r, tout.error()); }
  json::array ecartees;
  for (const DanseEcartee& e : tout->Ecartees) { ecartees.push_back(ecarteeVue(e)); }
  WriteJSON(w, 200, json::object{{"danses", dansesVues(tout->Danses)}, {"ecartees", std::move(ecartees)}});
}

void HandlersDanses::AdminPromouvoir(Reponse& w, const Requete& r, const Compte&) {
  auto req = DecoderCorps<promouvoirDanseReq>(r);
  if (!req || blanc(req->Valeur)) { return WriteErr(w, 400, "valeur requise"); }
  // Lengths are measured after trimming, so surrounding spaces do not use up the bound.
  if (auto refus = TexteTropLong({{"valeur", RognerEspaces(req->Valeur), BorneLibelle},
                                  {"libelle", RognerEspaces(req->Libelle), BorneLibelle},
                                  {"famille", RognerEspaces(req->Famille), BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  Danse d{.Cle = CleDeRappel(req->Valeur)};
  // Differs from the blank test above: here the typed text is not blank, but its recall key is
  // empty and could not identify a row.
  if (d.Cle.empty()) { return WriteErr(w, 400, "valeur requise"); }
  // The label keeps what the administrator typed, capitals and accents included.
  d.Libelle = blanc(req->Libelle) ? nomNormalise(req->Valeur) : std::string(RognerEspaces(req->Libelle));
  // The family is sent as a name and stored as its recall key, the form under which the store must
  // know it. Blank means no family.
  d.ParentCle = blanc(req->Famille) ? std::string() : CleDeRappel(req->Famille);
  if (auto ok = Depot.PromouvoirDanse(r.Ctx(), d); !ok) {
    return RepondreEchec(w, r, ok.error(), "promotion impossible");
  }
  // The status is written out because d.Statut was left empty: the store receives only key, label
  // and family.
  WriteJSON(w, 201, json::object{{"cle", d.Cle}, {"libelle", d.Libelle}, {"statut", "promue"}});
}

void HandlersDanses::AdminRattacherAlias(Reponse& w, const Requete& r, const Compte&) {
  auto req = DecoderCorps<rattacherAliasDanseReq>(r);
  if (!req || blanc(req->Valeur) || blanc(req->De)) {
    return WriteErr(w, 400, "valeur et de (la danse promue) requis");
  }
  if (auto refus = TexteTropLong(
          {{"valeur", RognerEspaces(req->Valeur), BorneLibelle}, {"de", RognerEspaces(req->De), BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  const std::string cle = CleDeRappel(req->Valeur);
  const std::string cible = CleDeRappel(req->De);
  // Compares keys, not texts, so two different spellings of the same dance are refused as well.
  if (cle == cible) { return WriteErr(w, 400, "une danse n'est pas son propre alias"); }
  if (auto ok = Depot.RattacherAliasDanse(r.Ctx(), cle, nomNormalise(req->Valeur), cible); !ok) {
    // Only the store knows whether the target is promoted. Its ErrInconnue becomes a 404 about the
    // target; other errors take the general failure path.
    if (ok.error().est(ErrInconnue)) { return WriteErr(w, 404, "la danse cible n'est pas au vocabulaire promu"); }
    return RepondreEchec(w, r, ok.error(), "rattachement impossible");
  }
  WriteJSON(w, 201, json::object{{"alias_de", cible}, {"cle", cle}, {"statut", "alias"}});
}

void HandlersDanses::AdminEcarter(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<ecarterDanseReq>(r);
  if (!req || blanc(req->Valeur) || blanc(req->Motif)) {
    return WriteErr(w, 400, "valeur et motif requis — un écart sans raison est un oubli qui s'ignore");
  }
  if (auto refus = TexteTropLong({{"valeur", RognerEspaces(req->Valeur), BorneLibelle},
                                  {"motif", RognerEspaces(req->Motif), BorneTextePublic}})) {
    return WriteErr(w, 400, *refus);
  }
  // The author comes from the signed-in account, not from the body. Le stays unset, since the
  // store records the rejection at its own current time.
  const DanseEcartee e{.Cle = CleDeRappel(req->Valeur), .Motif = std::string(RognerEspaces(req->Motif)),
                       .Par = c.EmailPrincipal};
  if (auto ok = Depot.EcarterDanse(r.Ctx(), e); !ok) { return RepondreEchec(w, r, ok.error(), "écart impossible"); }
  WriteJSON(w, 201, json::object{{"cle", e.Cle}, {"statut", "ecartee"}});
}

// Computed afresh on each call from two reads, so a key that was promoted, attached or set aside
// is gone from the next harvest.
void HandlersDanses::AdminMoisson(Reponse& w, const Requete& r, const Compte&) {
  auto paires = Depot.PairesDanseCompte(r.Ctx());
  if (!paires) { return RepondreEchec(w, r, paires.error()); }
  auto connu = Depot.ToutesLesDanses(r.Ctx());
  if (!connu) { return RepondreEchec(w, r, connu.error()); }
  json::array candidates;
  for (const CandidateDanse& c : moissonnerDanses(*paires, *connu)) { candidates.push_back(candidateVue(c)); }
  // The threshold goes out with the list, which lets a reader tell what an empty list means.
  WriteJSON(w, 200, json::object{{"candidates", std::move(candidates)}, {"seuil", seuilMoissonDanses}});
}

// Handlers keep the address of h, so h must outlive the routes. Moisson is read once, here:
// changing it after registration neither adds nor removes the harvest route.
void EnregistrerRoutesDanses(Multiplexeur& mux, HandlersDanses& h, Gardes& g) {
  using H = HandlersDanses;
  mux.Handle("GET /v0/danses", std::bind_front(&H::ListerDanses, &h));
  mux.Handle("GET /v0/danses/version", std::bind_front(&H::VersionDesDanses, &h));
  mux.Handle("GET /v0/admin/danses", g.Admin(std::bind_front(&H::AdminLister, &h)));
  mux.Handle("POST /v0/admin/danses/promouvoir", g.Admin(std::bind_front(&H::AdminPromouvoir, &h)));
  mux.Handle("POST /v0/admin/danses/rattacher-alias", g.Admin(std::bind_front(&H::AdminRattacherAlias, &h)));
  mux.Handle("POST /v0/admin/danses/ecarter", g.Admin(std::bind_front(&H::AdminEcarter, &h)));
  // Off, the route does not exist: the multiplexer answers it as any unknown path.
  if (h.Moisson) { mux.Handle("GET /v0/admin/danses/moisson", g.Admin(std::bind_front(&H::AdminMoisson, &h))); }
}

}  // namespace commun
