/*
 * Serves the HTTP routes for sessions composed by hand: creating, listing, reading, changing and
 * deleting them, and replacing their passages. A handler that works on one session first resolves
 * it through seanceComposeePossedee, and any refusal is answered before the body is decoded. The
 * body is then checked field by field, and the repository is written once, after the last check.
 * Answers are built by VueSeance and VuePassage, with lists handed over a page at a time. The
 * handlers share nothing but the repository reference, so no request depends on what an earlier
 * one left in memory.
 */
#include "internal/solo/seances_handlers.hpp"

#include <boost/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

struct creerSeanceComposeeReq {
  std::string Nom{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("nom", &creerSeanceComposeeReq::Nom)}; }
};

// Absent and null both leave the stored value.
struct majSeanceComposeeReq {
  std::optional<std::string> Nom{}, Statut{};
  std::optional<int> Curseur{};
  // Kept as text rather than as a time, so that MajSeance can take an empty string as "unchanged"
  // and answer a malformed date with its own message.
  std::optional<std::string> DerniereSeanceLe{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &majSeanceComposeeReq::Nom), Champ("statut", &majSeanceComposeeReq::Statut),
                      Champ("curseur", &majSeanceComposeeReq::Curseur),
                      Champ("derniere_seance_le", &majSeanceComposeeReq::DerniereSeanceLe)};
  }
};

// One passage as the client sends it. It has no order field: RemplacerPassagesSeance numbers the
// passages by their place in the array.
struct passageComposeReq {
  std::string VideoRef{}, VideoTitre{};
  double TDebut = 0, TFin = 0;
  std::string Label{};
  bool EnLigne = false;
  std::string Intention{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("video_ref", &passageComposeReq::VideoRef),
                      Champ("video_titre", &passageComposeReq::VideoTitre),
                      Champ("t_debut", &passageComposeReq::TDebut), Champ("t_fin", &passageComposeReq::TFin),
                      Champ("label", &passageComposeReq::Label), Champ("en_ligne", &passageComposeReq::EnLigne),
                      Champ("intention", &passageComposeReq::Intention)};
  }
};

struct remplacerPassagesReq {
  std::vector<passageComposeReq> Passages{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("passages", &remplacerPassagesReq::Passages)}; }
};

// Unicode white space at both ends does not count.
std::string rogne(std::string_view s) { return std::string(RognerEspaces(s)); }

// The error is a ready Refus, which the handlers pass to WriteRefus as it stands. On success they
// use the ID of the returned record for later repository calls, never the text of the URL.
std::expected<SeanceComposee, Refus> seanceComposeePossedee(DepotSeances& depot, const Requete& r, const Compte& c) {
  return PossedeDeLURL(r, c, Domaine::SeanceComposee, "séance composée introuvable",
                       [&](const std::string& id) { return depot.SeanceComposeeParID(r.Ctx(), id); });
}

// One session may hold most of an account's text.
ListeEnPages<PassageCompose> passagesEnPages(DepotSeances& depot, const std::string& seanceID) {
  // Hands over two repository reads, one that starts the list and one that fetches passages by
  // their IDs, instead of a full vector. DetailSeance and RemplacerPassagesSeance both answer
  // through it, so a client sees the same list after a replacement as on a later read.
  return ListeDuDepot(depot, seanceID, &DepotSeances::DebutPassagesDeSeanceComposee,
                      &DepotSeances::PassagesComposesParIDs, &PassageCompose::ID);
}

}  // namespace

// A Boost.JSON object keeps its insertion order, and the keys are inserted alphabetically: a new
// field belongs at its sorted place. The ID leaves only in its encoded form.
json::object VueSeance(const SeanceComposee& s) {
  return json::object{{"cree_le", TempsRFC3339(s.CreeLe)},
                      {"curseur", s.Curseur},
                      {"derniere_seance_le", TempsOuNul(s.DerniereSeanceLe)},
                      {"id", EncoderID(Domaine::SeanceComposee, s.ID)},
                      {"nom", s.Nom},
                      {"statut", s.Statut}};
}

// Neither the passage's own ID nor its session's is given out: a client can tell passages apart by
// "ordre", which RemplacerPassagesSeance counts from 0.
json::object VuePassage(const PassageCompose& p) {
  return json::object{{"en_ligne", p.EnLigne},
                      {"intention", p.Intention},
                      {"label", p.Label},
                      {"ordre", p.Ordre},
                      {"t_debut", p.TDebut},
                      {"t_fin", p.TFin},
                      {"video_ref", p.VideoRef},
                      {"video_titre", p.VideoTitre}};
}

json::array PassagesVues(const std::vector<PassageCompose>& passages) {
  json::array vues;
  vues.reserve(passages.size());
  for (const PassageCompose& p : passages) { vues.push_back(VuePassage(p)); }
  return vues;
}

void HandlersSeances::CreerSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerSeanceComposeeReq>(r);
  // A body that does not decode and a name made only of white space both end up as the empty
  // string here, so the one check below refuses both with the same message.
  const std::string nom = req ? rogne(req->Nom) : std::string();
  if (nom.empty()) { return WriteErr(w, 400, "nom requis"); }
  if (auto refus = TexteTropLong({{"nom", nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  // A new session starts as "brouillon" whatever the body holds; only MajSeance changes the status
  // afterwards.
  auto s = Depot.CreerSeanceComposee(r.Ctx(), {.CompteID = c.ID, .Nom = nom, .Statut = "brouillon"});
  if (!s) { return RepondreEchec(w, r, s.error(), "création impossible"); }
  WriteJSON(w, 201, VueSeance(*s));
}

// The list is keyed on the caller's own account ID, so no separate ownership check is needed.
void HandlersSeances::MesSeances(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotSeances::DebutSeancesComposeesDuCompte,
                                    &DepotSeances::SeancesComposeesParIDs, &SeanceComposee::ID),
                       "seances_composees", VueSeance);
}

void HandlersSeances::DetailSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto s = seanceComposeePossedee(Depot, r, c);
  if (!s) { return WriteRefus(w, s.error()); }
  RepondreAvecListeEnPages(w, r, 200, VueSeance(*s), "passages", passagesEnPages(Depot, s->ID), VuePassage);
}

// A partial update done on a copy: maj starts as the stored session, each field sent replaces its
// own, and the whole record is written back. A body of {"curseur": 2} thus keeps the name, the
// status and the last-played time.
void HandlersSeances::MajSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto s = seanceComposeePossedee(Depot, r, c);
  if (!s) { return WriteRefus(w, s.error()); }
  auto req = DecoderCorps<majSeanceComposeeReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Every check before the one write: a refused request changes nothing.
  SeanceComposee maj = *s;
  if (req->Nom) {
    maj.Nom = rogne(*req->Nom);
    if (maj.Nom.empty()) { return WriteErr(w, 400, "un nom vide effacerait le repère de la personne"); }
    if (auto refus = TexteTropLong({{"nom", maj.Nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  }
  if (req->Statut) {
    // Only membership in the vocabulary is checked here, not the step from the current status:
    // this handler lets a "terminee" session ask for "brouillon" again.
    if (!Parmi(statutsSeanceComposee, *req->Statut)) { return WriteErr(w, 400, "statut brouillon|en_cours|terminee"); }
    maj.Statut = *req->Statut;
  }
  if (req->Curseur) {
    // The passages are read only when a cursor is sent, because their number is what bounds it.
    auto passages = Depot.PassagesDeSeanceComposee(r.Ctx(), s->ID);
    if (!passages) { return RepondreEchec(w, r, passages.error()); }
    if (!CurseurDansLaListe(*req->Curseur, passages->size())) {
      return WriteErr(w, 400, "le curseur sort de la liste des passages");
    }
    maj.Curseur = *req->Curseur;
  }
  // Empty: unchanged; once set, the last-played time moves but is never cleared.
  if (req->DerniereSeanceLe && !req->DerniereSeanceLe->empty()) {
    auto t = LireRFC3339(*req->DerniereSeanceLe);
    if (!t) { return WriteErr(w, 400, "derniere_seance_le attendue au format RFC 3339"); }
    maj.DerniereSeanceLe = *t;
  }
  if (auto ok = Depot.MajSeanceComposee(r.Ctx(), maj); !ok) {
    // The passages were replaced between the check and the write.
    if (ok.error().est(ErrCurseurHorsListe)) { return WriteErr(w, 400, "le curseur sort de la liste des passages"); }
    return RepondreEchec(w, r, ok.error(), "mise à jour impossible");
  }
  WriteJSON(w, 200, VueSeance(maj));
}

// Replaces the whole list, never a part of it: one bad passage refuses the request and the stored
// list stays as it was. An empty array passes the checks and asks for an empty list.
void HandlersSeances::RemplacerPassagesSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto s = seanceComposeePossedee(Depot, r, c);
  if (!s) { return WriteRefus(w, s.error()); }
  auto req = DecoderCorps<remplacerPassagesReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // A list of exactly nbMaxPassages is accepted. The test comes before the loop, so an oversized
  // list costs no per-passage work.
  if (req->Passages.size() > nbMaxPassages) {
    return WriteErr(w, 413, "trop de passages pour une séance composée à la main");
  }
  std::vector<PassageCompose> passages;
  passages.reserve(req->Passages.size());
  for (std::size_t i = 0; i < req->Passages.size(); ++i) {
    passageComposeReq& p = req->Passages[i];
    // Trimming serves this test only: unlike a session's name, the reference is stored as sent,
    // outer spaces included.
    if (rogne(p.VideoRef).empty()) { return WriteErr(w, 400, "video_ref requis sur chaque passage"); }
    if (p.TDebut < 0 || p.TFin < 0) { return WriteErr(w, 400, "t_debut et t_fin ne peuvent pas être négatifs"); }
    if (auto refus = TexteTropLong({{"video_ref", p.VideoRef, BorneAdresse},
                                    {"video_titre", p.VideoTitre, BorneNom},
                                    {"label", p.Label, BorneNom},
                                    {"intention", p.Intention, BorneNote}})) {
      return WriteErr(w, 400, *refus);
    }
    // The strings are moved out of the request, so every check on p must come before this point.
    // The order is the index in the array: three passages get 0, 1 and 2.
    passages.push_back({.SeanceID = s->ID, .VideoRef = std::move(p.VideoRef), .VideoTitre = std::move(p.VideoTitre),
                        .TDebut = p.TDebut, .TFin = p.TFin, .Label = std::move(p.Label), .EnLigne = p.EnLigne,
                        .Intention = std::move(p.Intention), .Ordre = static_cast<int>(i)});
  }
  // The cursor goes back to 0 within the same write when it falls outside the new list.
  if (auto ok = Depot.RemplacerPassagesComposes(r.Ctx(), s->ID, passages); !ok) {
    return RepondreEchec(w, r, ok.error(), "remplacement impossible");
  }
  RepondreListeEnPages(w, r, passagesEnPages(Depot, s->ID), "passages", VuePassage);
}

// Ownership is settled before anything is deleted, and success is answered with an empty 204.
void HandlersSeances::SupprimerSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto s = seanceComposeePossedee(Depot, r, c);
  if (!s) { return WriteRefus(w, s.error()); }
  if (auto ok = Depot.SupprimerSeanceComposee(r.Ctx(), s->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "suppression impossible");
  }
  WriteVide(w, 204);
}

// bind_front stores only the pointer to h, so h must outlive the routes registered in mux.
void EnregistrerRoutesSeances(Multiplexeur& mux, HandlersSeances& h, Gardes& g) {
  using H = HandlersSeances;
  mux.Handle("POST /v0/seances-composees", g.Auth(std::bind_front(&H::CreerSeance, &h)));
  mux.Handle("GET /v0/seances-composees", g.Auth(std::bind_front(&H::MesSeances, &h)));
  mux.Handle("GET /v0/seances-composees/{id}", g.Auth(std::bind_front(&H::DetailSeance, &h)));
  mux.Handle("PUT /v0/seances-composees/{id}", g.Auth(std::bind_front(&H::MajSeance, &h)));
  mux.Handle("PUT /v0/seances-composees/{id}/passages", g.Auth(std::bind_front(&H::RemplacerPassagesSeance, &h)));
  mux.Handle("DELETE /v0/seances-composees/{id}", g.Auth(std::bind_front(&H::SupprimerSeance, &h)));
}

}  // namespace solo
