/*
 * Answers the HTTP requests on cards, trainings and training sessions for the account that the
 * authentication guard supplies. A request that names a training or a session in its URL first
 * goes through an ownership lookup, then its body, if it has one, is decoded and checked, and only
 * then is the store asked to write. The handlers keep no state of their own between requests:
 * sessions live in the store, which also applies results under its locks. Drawing a lot is left to
 * RemplirLotSelon, and identifiers from outside are decoded by domain before they reach the store.
 */
#include "internal/solo/entrainements_handlers.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <expected>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/vocabulaires.hpp"

// An entry of the import is read straight into the record the store takes.
template <>
inline constexpr auto ChampsJSON<solo::CarteImportee> =
    std::tuple{Champ("video_ref", &solo::CarteImportee::VideoRef), Champ("t", &solo::CarteImportee::T),
               Champ("label", &solo::CarteImportee::Label), Champ("difficulte", &solo::CarteImportee::Difficulte),
               Champ("boite", &solo::CarteImportee::Boite), Champ("statut", &solo::CarteImportee::Statut),
               Champ("nb_revisions", &solo::CarteImportee::NbRevisions)};

namespace solo {

namespace json = boost::json;

namespace {

// Has no box, status or review count: a client cannot choose them here, and the store gives a new
// card box 1 and "en_cours". Progress made elsewhere comes in through the import.
struct creerCarteReq {
  std::string VideoRef{};
  double T = 0;
  std::string Label{};
  int Difficulte = 0;

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("video_ref", &creerCarteReq::VideoRef), Champ("t", &creerCarteReq::T),
                      Champ("label", &creerCarteReq::Label), Champ("difficulte", &creerCarteReq::Difficulte)};
  }
};

// The zero and empty values stand for absent fields, which CreerEntrainement turns into its
// defaults.
struct creerEntrainementReq {
  std::string Nom{};
  int TailleLot = 0;
  std::string Strategie{};
  int RatioRevision = 0;

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &creerEntrainementReq::Nom), Champ("taille_lot", &creerEntrainementReq::TailleLot),
                      Champ("strategie", &creerEntrainementReq::Strategie),
                      Champ("ratio_revision", &creerEntrainementReq::RatioRevision)};
  }
};

// Holds the store's own record type, so what the import handler corrects in an entry is exactly
// what gets stored.
struct importerCartesReq {
  std::vector<CarteImportee> Cartes{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("cartes", &importerCartesReq::Cartes)}; }
};

// CarteID is the public form of the identifier; PoserResultat decodes it before using it.
struct resultatReq {
  std::string CarteID{};
  std::string Resultat{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("carte_id", &resultatReq::CarteID), Champ("resultat", &resultatReq::Resultat)};
  }
};

// Absent or 0 is medium; then 1 to 3.
std::optional<int> difficulteValide(int d) {
  // 0 gives 2, 3 stays 3, and -1 or 4 gives no value, which the callers answer with a 400.
  if (d == 0) { return 2; }
  if (d < 1 || d > 3) { return std::nullopt; }
  return d;
}

// Needs no owner function, unlike the session lookup below, because an Entrainement carries its
// CompteID itself.
std::expected<Entrainement, Refus> entrainementPossede(DepotEntrainements& depot, const Requete& r, const Compte& c) {
  return PossedeDeLURL(r, c, Domaine::Entrainement, "entraînement introuvable",
                       [&](const std::string& id) { return depot.EntrainementParID(r.Ctx(), id); });
}

// A session has no account field, so it travels with its training for the owner to be readable
// from the pair.
struct seanceEtEntrainement {
  SeanceEntrainement seance{};
  Entrainement entrainement{};
};

// A session is its training's: the owner is read there.
std::expected<seanceEtEntrainement, Refus> seanceEntrainementPossedee(DepotEntrainements& depot, const Requete& r,
                                                                     const Compte& c) {
  // Keeps a store failure apart from absence: an Erreur is passed on, while a missing session or a
  // missing training both give an empty optional, so a session whose training is gone reads as not
  // found.
  auto lire = [&](const std::string& id) -> std::expected<std::optional<seanceEtEntrainement>, Erreur> {
    auto s = depot.SeanceParID(r.Ctx(), id);
    if (!s) { return std::unexpected(s.error()); }
    if (!*s) { return std::nullopt; }
    auto e = depot.EntrainementParID(r.Ctx(), (*s)->EntrainementID);
    if (!e) { return std::unexpected(e.error()); }
    if (!*e) { return std::nullopt; }
    return seanceEtEntrainement{**s, **e};
  };
  // The last argument tells the lookup where the owner is, one level down in the training.
  return PossedeDeLURL(r, c, Domaine::Seance, "séance introuvable", lire,
                       [](const seanceEtEntrainement& se) { return se.entrainement.CompteID; });
}

// The lot's cards are read one by one: a card gone since the start is left out of the view.
std::expected<json::object, Erreur> vueSeanceEntrainement(DepotEntrainements& depot, const Requete& r,
                                                          const SeanceEntrainement& s) {
  // The lot comes back by rank and is handed to the view whole, even when some of its cards are
  // gone, so the view can meet an entry with no matching card. The cost is one read for the lot
  // and one per card: six for a lot of 5.
  auto lot = depot.LotDeSeance(r.Ctx(), s.ID);
  if (!lot) { return std::unexpected(lot.error()); }
  std::vector<Carte> cartes;
  for (const LotCarte& l : *lot) {
    auto carte = depot.CarteParID(r.Ctx(), l.CarteID);
    if (!carte) { return std::unexpected(carte.error()); }
    if (*carte) { cartes.push_back(**carte); }
  }
  return SeanceEntrainementVue(s, *lot, cartes);
}

// The status written, or the refusal to answer; the session as the store holds it afterwards.
std::expected<SeanceEntrainement, Refus> marquer(DepotEntrainements& depot, const Requete& r, const Compte& c,
                                                 const std::string& statut, bool fini) {
  // The ownership check comes before the write, since MarquerSeance takes only a session ID and
  // knows nothing of the account.
  auto possedee = seanceEntrainementPossedee(depot, r, c);
  if (!possedee) { return std::unexpected(possedee.error()); }
  // The session returned is the one to show: a result posted since the ownership read may have
  // raised the position, and possedee would still hold the old one.
  auto s = depot.MarquerSeance(r.Ctx(), possedee->seance.ID, statut, fini);
  if (!s) { return std::unexpected(RefusEchec(r, s.error())); }
  // Reached when the session disappeared between the ownership read and the write.
  if (!*s) { return std::unexpected(Refus{404, "séance introuvable"}); }
  return **s;
}

}  // namespace

void HandlersEntrainements::CreerCarte(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerCarteReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Replaces an omitted difficulty by 2 before the store is called.
  auto difficulte = difficulteValide(req->Difficulte);
  if (!difficulte) { return WriteErr(w, 400, "difficulté entre 1 et 3"); }
  if (auto refus = TexteTropLong({{"video_ref", req->VideoRef, BorneAdresse}, {"label", req->Label, BorneNom}})) {
    return WriteErr(w, 400, *refus);
  }
  // Fields left out keep their defaults; the store sets the identifier and the starting state.
  auto carte = Depot.CreerCarte(
      r.Ctx(),
      {.CompteID = c.ID, .VideoRef = req->VideoRef, .T = req->T, .Label = req->Label, .Difficulte = *difficulte});
  if (!carte) { return RepondreEchec(w, r, carte.error(), "création impossible"); }
  WriteJSON(w, 201, CarteVue(*carte));
}

void HandlersEntrainements::MesCartes(Reponse& w, const Requete& r, const Compte& c) {
  // The first call gives the start of the list and the second reads later pages by identifier, so
  // a long list is not loaded whole.
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotEntrainements::DebutCartesDuCompte,
                                    &DepotEntrainements::CartesParIDs, &Carte::ID),
                       "cartes", CarteVue);
}

void HandlersEntrainements::ImporterCartes(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<importerCartesReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Every entry is checked before anything is written: a bad entry anywhere refuses the whole list.
  for (CarteImportee& e : req->Cartes) {
    // The accepted range stops at boiteAcquise, although AppliquerResultat can carry a card beyond
    // it: an entry in box 5 is refused here.
    if (e.Boite < 1 || e.Boite > boiteAcquise) {
      return WriteErr(w, 400, fmt::format("boîte entre 1 et {}", boiteAcquise));
    }
    if (!Parmi(statutsCarte, e.Statut)) { return WriteErr(w, 400, "statut de carte inconnu"); }
    auto difficulte = difficulteValide(e.Difficulte);
    if (!difficulte) { return WriteErr(w, 400, "difficulté entre 1 et 3"); }
    // Written back into the entry, which is why the loop takes a non-const reference: the store
    // expects a difficulty from 1 to 3 and would otherwise receive the 0.
    e.Difficulte = *difficulte;
    if (auto refus = TexteTropLong({{"video_ref", e.VideoRef, BorneAdresse}, {"label", e.Label, BorneNom}})) {
      return WriteErr(w, 400, *refus);
    }
  }
  // Each entry adds to exactly one of the three counts, so they sum to the length of the list. A
  // new passage sent twice with the same values gives one imported and one unchanged.
  auto bilan = Depot.ImporterCartes(r.Ctx(), c.ID, req->Cartes);
  if (!bilan) { return RepondreEchec(w, r, bilan.error(), "import impossible"); }
  WriteJSON(w, 200,
            json::object{{"importees", bilan->Importees},
                         {"inchangees", bilan->Inchangees},
                         {"mises_a_jour", bilan->MisesAJour}});
}

void HandlersEntrainements::CreerEntrainement(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerEntrainementReq>(r);
  // An unreadable body and an empty name share one answer.
  if (!req || req->Nom.empty()) { return WriteErr(w, 400, "nom requis"); }
  // Defaults first, then ranges: a ratio of 0 is taken as absent and becomes 80.
  if (req->TailleLot == 0) { req->TailleLot = 5; }
  if (req->Strategie.empty()) { req->Strategie = "mix"; }
  // Only "mix" uses the ratio. With both defaults, 5 cards at 80 give (5 * 80 + 50) / 100 = 4
  // review cards and 1 new one, when enough of both exist.
  if (req->RatioRevision == 0) { req->RatioRevision = 80; }
  // After the defaults, the lower bounds catch only negative numbers. The strategy has to be
  // checked here because RemplirLotSelon treats any name it does not know as "mix".
  if (req->TailleLot < 1 || req->TailleLot > 50 || !Parmi(strategiesValides, req->Strategie) ||
      req->RatioRevision < 0 || req->RatioRevision > 100) {
    return WriteErr(w, 400, "taille_lot 1-50, strategie revision|nouvelles|mix, ratio_revision 0-100");
  }
  if (auto refus = TexteTropLong({{"nom", req->Nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  auto e = Depot.CreerEntrainement(r.Ctx(), {.CompteID = c.ID, .Nom = req->Nom, .TailleLot = req->TailleLot,
                                             .Strategie = req->Strategie, .RatioRevision = req->RatioRevision});
  if (!e) { return RepondreEchec(w, r, e.error(), "création impossible"); }
  WriteJSON(w, 201, EntrainementVue(*e));
}

void HandlersEntrainements::MesEntrainements(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotEntrainements::DebutEntrainementsDuCompte,
                                    &DepotEntrainements::EntrainementsParIDs, &Entrainement::ID),
                       "entrainements", EntrainementVue);
}

void HandlersEntrainements::DemarrerSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto e = entrainementPossede(Depot, r, c);
  if (!e) { return WriteRefus(w, e.error()); }
  // Oldest first, an order RemplirLotSelon relies on to settle ties between cards with equal keys.
  auto cartes = Depot.CartesDuCompte(r.Ctx(), c.ID);
  if (!cartes) { return RepondreEchec(w, r, cartes.error()); }
  // Empty when the account has no "en_cours" card that fits the strategy; the session is created
  // all the same.
  const std::vector<std::string> lot = RemplirLotSelon(*cartes, *e);
  // The store raises the count atomically, so two simultaneous starts get different numbers. A
  // failure further down leaves the number used: numbers are distinct, not necessarily
  // consecutive.
  auto numero = Depot.IncrementerSeances(r.Ctx(), e->ID);
  if (!numero) { return RepondreEchec(w, r, numero.error()); }
  auto s = Depot.CreerSeance(r.Ctx(), {.EntrainementID = e->ID, .Numero = *numero});
  if (!s) { return RepondreEchec(w, r, s.error(), "création de séance impossible"); }
  // The order of the list becomes the rank of each card, so it must not be rearranged after the
  // draw.
  if (auto ok = Depot.RemplirLot(r.Ctx(), s->ID, lot); !ok) {
    return RepondreEchec(w, r, ok.error(), "remplissage du lot impossible");
  }
  // Read back from the store, so that starting and resuming a session answer with the same view.
  auto vue = vueSeanceEntrainement(Depot, r, *s);
  if (!vue) { return RepondreEchec(w, r, vue.error()); }
  WriteJSON(w, 201, *vue);
}

void HandlersEntrainements::Jalons(Reponse& w, const Requete& r, const Compte& c) {
  auto e = entrainementPossede(Depot, r, c);
  if (!e) { return WriteRefus(w, e.error()); }
  auto cartes = Depot.CartesDuCompte(r.Ctx(), c.ID);
  if (!cartes) { return RepondreEchec(w, r, cartes.error()); }
  // Over all of the account's cards: every training of an account shows the same card counts.
  int acquis = 0, enCours = 0, travailles = 0;
  // Each comparison adds 0 or 1. Paused and archived cards enter neither status count but still
  // count as worked once reviewed: an acquired card with 3 reviews, an "en_cours" one with none
  // and a paused one with 2 give 1, 1 and 2.
  for (const Carte& carte : *cartes) {
    acquis += carte.Statut == "acquise";
    enCours += carte.Statut == "en_cours";
    travailles += carte.NbRevisions > 0;
  }
  // The session figure is the training's own, and DemarrerSeance raises it at the start, so
  // sessions still open are included.
  WriteJSON(w, 200,
            json::object{{"entrainement", e->Nom},
                         {"passages_acquis", acquis},
                         {"passages_en_cours", enCours},
                         {"passages_travailles", travailles},
                         {"seances_realisees", e->NbSeances}});
}

// Only reads: a paused session stays paused until a result is posted, and a finished one can still
// be viewed.
void HandlersEntrainements::ReprendreSeance(Reponse& w, const Requete& r, const Compte& c) {
  auto possedee = seanceEntrainementPossedee(Depot, r, c);
  if (!possedee) { return WriteRefus(w, possedee.error()); }
  auto vue = vueSeanceEntrainement(Depot, r, possedee->seance);
  if (!vue) { return RepondreEchec(w, r, vue.error()); }
  WriteJSON(w, 200, *vue);
}

void HandlersEntrainements::PoserResultat(Reponse& w, const Requete& r, const Compte& c) {
  auto possedee = seanceEntrainementPossedee(Depot, r, c);
  if (!possedee) { return WriteRefus(w, possedee.error()); }
  // Before the body is read: a finished session refuses whatever it is sent.
  if (possedee->seance.Statut == "terminee") { return WriteErr(w, 409, "séance terminée"); }
  auto req = DecoderCorps<resultatReq>(r);
  // The result word must be checked here: AppliquerResultat would take an unknown one like
  // "presque", counting a review and leaving the box alone.
  if (!req || req->CarteID.empty() || !Parmi(resultatsValides, req->Resultat)) {
    return WriteErr(w, 400, "carte_id et resultat (je_lai|presque|pas_encore) requis");
  }
  auto carteID = IDDuCorps(Domaine::Carte, req->CarteID);
  // The card need not be in the lot, nor "en_cours": only the account's.
  auto carte = DuCompte(r, c, carteID, "carte introuvable",
                        [&](const std::string& id) { return Depot.CarteParID(r.Ctx(), id); });
  if (!carte) { return WriteRefus(w, carte.error()); }
  // The card read above served only to prove ownership. The store applies the step to the card as
  // it stands under its lock: "je_lai" takes box 3 to 4 and makes the card "acquise", "pas_encore"
  // sends it back to box 1. *carteID is read only once DuCompte has let the card through, so keep
  // this order.
  auto pose = Depot.PoserResultatSeance(r.Ctx(), possedee->seance.ID, *carteID, req->Resultat);
  if (!pose) {
    // The session can be finished between the early check and the store's lock; both cases give
    // the same 409.
    if (pose.error().est(ErrSeanceTerminee)) { return WriteErr(w, 409, "séance terminée"); }
    return RepondreEchec(w, r, pose.error(), "mise à jour impossible");
  }
  WriteJSON(w, 200, json::object{{"carte", CarteVue(pose->CarteMaj)}, {"position", pose->Position}});
}

void HandlersEntrainements::MettreSeanceEnPause(Reponse& w, const Requete& r, const Compte& c) {
  // false leaves the end time unset, since the session can go on: the next result puts it back to
  // "en_cours".
  auto s = marquer(Depot, r, c, "en_pause", false);
  if (!s) { return WriteRefus(w, s.error()); }
  WriteJSON(w, 200,
            json::object{{"id", EncoderID(Domaine::Seance, s->ID)}, {"position", s->Position}, {"statut", s->Statut}});
}

void HandlersEntrainements::TerminerSeance(Reponse& w, const Requete& r, const Compte& c) {
  // true stamps the end time; from then on PoserResultat answers 409.
  auto s = marquer(Depot, r, c, "terminee", true);
  if (!s) { return WriteRefus(w, s.error()); }
  WriteJSON(w, 200, json::object{{"id", EncoderID(Domaine::Seance, s->ID)}, {"statut", s->Statut}});
}

// The routes keep a plain pointer to h, so the handlers object must outlive the multiplexer. Every
// route goes through g.Auth, which is where the Compte argument of the handlers comes from.
void EnregistrerRoutesEntrainements(Multiplexeur& mux, HandlersEntrainements& h, Gardes& g) {
  using H = HandlersEntrainements;
  mux.Handle("POST /v0/cartes", g.Auth(std::bind_front(&H::CreerCarte, &h)));
  mux.Handle("GET /v0/cartes", g.Auth(std::bind_front(&H::MesCartes, &h)));
  mux.Handle("POST /v0/cartes/import", g.Auth(std::bind_front(&H::ImporterCartes, &h)));
  mux.Handle("POST /v0/entrainements", g.Auth(std::bind_front(&H::CreerEntrainement, &h)));
  mux.Handle("GET /v0/entrainements", g.Auth(std::bind_front(&H::MesEntrainements, &h)));
  // Here {id} is a training's identifier, whereas under /v0/seances it is a session's; each is
  // decoded in its own domain.
  mux.Handle("POST /v0/entrainements/{id}/seances", g.Auth(std::bind_front(&H::DemarrerSeance, &h)));
  mux.Handle("GET /v0/entrainements/{id}/jalons", g.Auth(std::bind_front(&H::Jalons, &h)));
  mux.Handle("GET /v0/seances/{id}", g.Auth(std::bind_front(&H::ReprendreSeance, &h)));
  mux.Handle("POST /v0/seances/{id}/resultat", g.Auth(std::bind_front(&H::PoserResultat, &h)));
  mux.Handle("POST /v0/seances/{id}/pause", g.Auth(std::bind_front(&H::MettreSeanceEnPause, &h)));
  mux.Handle("POST /v0/seances/{id}/terminer", g.Auth(std::bind_front(&H::TerminerSeance, &h)));
}

}  // namespace solo
