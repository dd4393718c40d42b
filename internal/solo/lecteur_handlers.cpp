/*
 * Answers the HTTP requests that create, correct and delete a video record, and that read or
 * replace its markers. A request on an existing video first goes through an ownership read. Bodies
 * are then decoded into small request structs, checked and copied into the domain records, and the
 * store is written only once the checks have passed. Replies are built from what the store holds
 * or gave back, with identifiers encoded for the outside. Deletion also involves the shares and
 * the object store, in a fixed order: count, empty, delete.
 */
#include "internal/solo/lecteur_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <string>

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
#include "internal/socle/liste.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// Body of a creation. The sizes are optional so that one not sent (stored as unknown) stays
// distinct from a sent 0, which is refused.
struct creerVideoReq {
  std::string Titre{}, Source{}, ReferenceExterne{};
  double DureeS = 0;
  std::string RefLocale{}, Danse{}, DatePriseDeduite{}, DatePriseSource{};
  std::optional<long long> LargeurPx{}, HauteurPx{};

  // Ties each JSON key to its member; the keys are what clients send, so renaming a member must
  // leave its key as it is.
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("titre", &creerVideoReq::Titre),
                      Champ("source", &creerVideoReq::Source),
                      Champ("reference_externe", &creerVideoReq::ReferenceExterne),
                      Champ("duree_s", &creerVideoReq::DureeS),
                      Champ("ref_locale", &creerVideoReq::RefLocale),
                      Champ("danse", &creerVideoReq::Danse),
                      Champ("date_prise_deduite", &creerVideoReq::DatePriseDeduite),
                      Champ("date_prise_source", &creerVideoReq::DatePriseSource),
                      Champ("largeur_px", &creerVideoReq::LargeurPx),
                      Champ("hauteur_px", &creerVideoReq::HauteurPx)};
  }
};

// Every key optional: absent and null both leave the field as stored.
struct majVideoReq {
  // Optional so that an empty text differs from an absent one: sent empty, `danse`, `ref_locale`
  // and `date_prise_saisie` clear the stored value, while an empty `titre` is refused.
  std::optional<std::string> Titre{}, Danse{}, RefLocale{}, DatePriseSaisie{}, DatePriseDeduite{}, DatePriseSource{};
  std::optional<long long> LargeurPx{}, HauteurPx{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("titre", &majVideoReq::Titre),
                      Champ("danse", &majVideoReq::Danse),
                      Champ("ref_locale", &majVideoReq::RefLocale),
                      Champ("date_prise_saisie", &majVideoReq::DatePriseSaisie),
                      Champ("date_prise_deduite", &majVideoReq::DatePriseDeduite),
                      Champ("date_prise_source", &majVideoReq::DatePriseSource),
                      Champ("largeur_px", &majVideoReq::LargeurPx),
                      Champ("hauteur_px", &majVideoReq::HauteurPx)};
  }
};

// One marker as the device sends it. It carries no identifier, since a sync replaces the whole set
// and the store gives new ones.
struct syncMarqueur {
  double T = 0, A = 0, B = 0;
  std::string Label{};
  std::int64_t Difficulte = 0;
  std::string Genre{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("t", &syncMarqueur::T),         Champ("a", &syncMarqueur::A),
                      Champ("b", &syncMarqueur::B),         Champ("label", &syncMarqueur::Label),
                      Champ("difficulte", &syncMarqueur::Difficulte), Champ("genre", &syncMarqueur::Genre)};
  }
};

struct syncReq {
  std::vector<syncMarqueur> Marqueurs{};  // absent or null: no marker at all

  static constexpr auto ChampsJSON() { return std::tuple{Champ("marqueurs", &syncReq::Marqueurs)}; }
};

constexpr std::string_view kIntrouvable = "vidéo introuvable";
constexpr std::string_view kDimensions = "largeur_px et hauteur_px attendues entre 1 et 32768";
constexpr std::string_view kSourceDate = "date_prise_source attendue : metadonnees|fichier";
constexpr std::string_view kAvertissementCopies =
    "Cette vidéo pouvait être reprise. Les copies que d'autres ont enregistrées chez eux leur restent : "
    "elles ne sont pas retirées.";

// A size not sent passes, and each is judged alone: 1920 with no height is accepted, 1920 with
// height 0 is refused.
bool dimensionsPlausibles(const std::optional<long long>& largeur, const std::optional<long long>& hauteur) {
  return (!largeur || dimensionPlausible(*largeur)) && (!hauteur || dimensionPlausible(*hauteur));
}

// The narrowing to int is sound only after dimensionsPlausibles has accepted the value, so both
// handlers call that first.
std::optional<int> px(const std::optional<long long>& v) {
  if (!v) { return std::nullopt; }
  return static_cast<int>(*v);  // already within 1..32768
}

}  // namespace

// VideoParID returns a video whoever owns it, so handlers must come through here rather than call
// it directly with an id from the URL.
std::expected<Video, Refus> Possedee(const Requete& r, const Compte& c, DepotLecteur& depot) {
  return PossedeDeLURL(r, c, Domaine::Video, kIntrouvable,
                       [&](const std::string& id) { return depot.VideoParID(r.Ctx(), id); });
}

// The record sits inside a larger result here, so the last argument tells the ownership check
// where to find the account.
std::expected<VideoEtFiche, Refus> PossedeeAvecFiche(const Requete& r, const Compte& c, DepotFiches& depot) {
  return PossedeDeLURL(
      r, c, Domaine::Video, kIntrouvable, [&](const std::string& id) { return depot.VideoAvecFiche(r.Ctx(), id); },
      [](const VideoEtFiche& v) { return v.V.CompteID; });
}

// Leaves VideoID out of the view; the marker's own identifier goes out encoded, never raw.
json::object MarqueurVue(const Marqueur& m) {
  json::object o;
  o["a"] = m.A;
  o["b"] = m.B;
  o["difficulte"] = m.Difficulte;
  o["genre"] = m.Genre;
  o["id"] = EncoderID(Domaine::Marqueur, m.ID);
  o["label"] = m.Label;
  o["t"] = m.T;
  return o;
}

// No markers gives an empty array, not null.
json::array MarqueursVues(const std::vector<Marqueur>& marqueurs) {
  json::array vues;
  vues.reserve(marqueurs.size());
  for (const Marqueur& m : marqueurs) { vues.push_back(MarqueurVue(m)); }
  return vues;
}

void HandlersLecteur::PoserVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerVideoReq>(r);
  // The failed decode must be tested first: the tests after it dereference `req`. One message
  // covers all three cases.
  if (!req || RognerEspaces(req->Titre).empty() || (req->Source != "fichier" && req->Source != "youtube")) {
    return WriteErr(w, 400, "titre et source (fichier|youtube) requis");
  }
  if (!Parmi(sourcesDatePrise, req->DatePriseSource)) { return WriteErr(w, 400, kSourceDate); }
  // Two layers: the outer one fails on malformed text, the inner one is empty for blank text,
  // which is accepted and leaves the date unset.
  auto deduite = InstantOuNil(req->DatePriseDeduite);
  if (!deduite) { return WriteErr(w, 400, "date_prise_deduite attendue au format RFC 3339"); }
  if (!dimensionsPlausibles(req->LargeurPx, req->HauteurPx)) { return WriteErr(w, 400, kDimensions); }

  Video v;
  // The owner comes from the authenticated account, never from the body.
  v.CompteID = c.ID;
  v.Titre = std::string(RognerEspaces(req->Titre));
  v.Source = req->Source;
  v.ReferenceExterne = req->ReferenceExterne;  // given back exactly as the device sent it
  v.DureeS = req->DureeS;
  v.RefLocale = std::string(RognerEspaces(req->RefLocale));
  // " Salsa " is stored as "salsa", so spellings that differ only by case or outer spaces end up
  // equal.
  v.Danse = NomNormalise(req->Danse);
  v.DatePriseDeduite = *deduite;
  v.DatePriseSource = req->DatePriseSource;
  v.LargeurPx = px(req->LargeurPx);
  v.HauteurPx = px(req->HauteurPx);
  // Measured on the values to be stored, so outer spaces trimmed above do not count towards a
  // bound.
  if (auto refus = TexteTropLong({{"titre", v.Titre, BorneNom},
                                  {"reference_externe", v.ReferenceExterne, BorneAdresse},
                                  {"ref_locale", v.RefLocale, BorneAdresse},
                                  {"danse", v.Danse, BorneLibelle}})) {
    return WriteErr(w, 400, *refus);
  }
  // No lookup of the device reference first: the store's unique index refuses a repeat.
  auto cree = Depot.CreerVideo(r.Ctx(), v);
  if (!cree) { return RepondreEchec(w, r, cree.error(), "création impossible"); }
  // Shows the record the store returned, not `v`, which has no identifier or creation time.
  WriteJSON(w, 201, video::Vue(*cree));
}

// Starts from the stored record and overlays the fields sent, because MajVideo rewrites the
// corrigible fields together: one left out of the copy would be lost. Ownership is settled before
// the body is read, so a video that is not the caller's gives 404 even with an invalid body.
void HandlersLecteur::CorrigerVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Depot);
  if (!v) { return WriteRefus(w, v.error()); }
  auto req = DecoderCorps<majVideoReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Every change lands in this copy; the store is written once, after the last check.
  if (req->Titre) {
    const std::string_view titre = RognerEspaces(*req->Titre);
    if (titre.empty()) { return WriteErr(w, 400, "un titre vide effacerait le repère de la personne"); }
    v->Titre = std::string(titre);
  }
  if (req->Danse) { v->Danse = NomNormalise(*req->Danse); }
  // Only what this request sends: a text stored before the bounds does not block other changes.
  if (auto refus = TexteTropLong({{"titre", req->Titre ? v->Titre : "", BorneNom},
                                  {"danse", req->Danse ? v->Danse : "", BorneLibelle},
                                  {"ref_locale", RognerEspaces(req->RefLocale.value_or("")), BorneAdresse}})) {
    return WriteErr(w, 400, *refus);
  }
  if (!dimensionsPlausibles(req->LargeurPx, req->HauteurPx)) { return WriteErr(w, 400, kDimensions); }
  // An absent size keeps the stored one: pixel sizes cannot be cleared.
  if (req->LargeurPx) { v->LargeurPx = px(req->LargeurPx); }
  if (req->HauteurPx) { v->HauteurPx = px(req->HauteurPx); }
  if (req->RefLocale) {
    std::string ref(RognerEspaces(*req->RefLocale));
    // An empty reference clears the stored one and an unchanged one cannot newly collide, so
    // neither needs the lookup.
    if (!ref.empty() && ref != v->RefLocale) {
      auto autre = Depot.VideoParRefLocale(r.Ctx(), c.ID, ref);
      if (!autre) { return RepondreEchec(w, r, autre.error()); }
      // The outer layer was the read's failure; the inner one is empty when no video of this
      // account has the reference. The identifier test lets the video match itself.
      if (*autre && (*autre)->ID != v->ID) {
        return WriteErr(w, 409, "une autre vidéo porte déjà cet identifiant d'appareil");
      }
    }
    v->RefLocale = std::move(ref);
  }
  if (req->DatePriseSaisie) {
    auto saisie = InstantOuNil(*req->DatePriseSaisie);
    if (!saisie) { return WriteErr(w, 400, "date_prise_saisie attendue au format RFC 3339"); }
    // Blank text gives no instant, which clears the entered date; the effective date then falls
    // back to the deduced one.
    v->DatePriseSaisie = *saisie;
  }
  // The deduced date is set once and never rewritten: a later value is ignored, unchecked.
  if (req->DatePriseDeduite && !v->DatePriseDeduite) {
    auto deduite = InstantOuNil(*req->DatePriseDeduite);
    if (!deduite) { return WriteErr(w, 400, "date_prise_deduite attendue au format RFC 3339"); }
    // Blank text leaves the date unset, so a later request can still set it.
    v->DatePriseDeduite = *deduite;
  }
  // Sent without a deduced date, a source only fills an empty one; otherwise it is ignored without
  // being checked.
  if (req->DatePriseSource && (v->DatePriseSource.empty() || req->DatePriseDeduite)) {
    if (!Parmi(sourcesDatePrise, *req->DatePriseSource)) { return WriteErr(w, 400, kSourceDate); }
    v->DatePriseSource = *req->DatePriseSource;
  }
  // A record deleted meanwhile is no error for MajVideo; the re-read below is what notices it.
  if (auto ok = Depot.MajVideo(r.Ctx(), *v); !ok) { return RepondreEchec(w, r, ok.error(), "mise à jour impossible"); }
  // Re-read, so that the view shows the capture date the store derived.
  auto relue = Depot.VideoParID(r.Ctx(), v->ID);
  if (!relue) { return RepondreEchec(w, r, relue.error()); }
  if (!*relue) { return WriteErr(w, 500, kErreurInterne); }  // gone between the write and the read
  WriteJSON(w, 200, video::Vue(**relue));
}

// The record goes last because it names the stored objects: if emptying the store fails, it is
// still there and the deletion can be asked again.
void HandlersLecteur::RetirerVideo(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Depot);
  if (!v) { return WriteRefus(w, v.error()); }
  // Counted before anything changes: the shares go with the record.
  auto emport = Partages.CeQueLaSuppressionEmporte(r.Ctx(), v->ID);
  if (!emport) { return RepondreEchec(w, r, emport.error()); }
  // The keys come from the stored record, never from the request.
  if (auto vide = Magasin.ViderPourVideo(r.Ctx(), *v, "la suppression de la vidéo"); !vide) {
    return RepondreEchec(w, r, vide.error());
  }
  if (auto ok = Depot.SupprimerVideo(r.Ctx(), v->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "suppression impossible");
  }
  json::object rapport;
  // With three shares, one of which allowed "copier", the report gives `partages_revoques` 3,
  // `copies_possibles` 1 and the warning; with none allowing it, the warning is null. Shares
  // already revoked count too.
  rapport["avertissement"] = emport->Copies > 0 ? json::value(kAvertissementCopies) : json::value(nullptr);
  rapport["copies_possibles"] = emport->Copies;
  rapport["id"] = EncoderID(Domaine::Video, v->ID);
  rapport["partages_revoques"] = emport->Partages;
  rapport["supprimee"] = true;
  WriteJSON(w, 200, rapport);
}

void HandlersLecteur::Marqueurs(Reponse& w, const Requete& r, const Compte& c) {
  // One read brings the video and its markers, so the owner checked is that of the very list
  // returned.
  auto v = PossedeDeLURL(r, c, Domaine::Video, kIntrouvable,
                         [&](const std::string& id) { return Depot.VideoAvecMarqueurs(r.Ctx(), id); },
                         [](const VideoEtMarqueurs& vm) { return vm.V.CompteID; });
  if (!v) { return WriteRefus(w, v.error()); }
  RepondreAvecListe(w, 200, json::object{}, "marqueurs", v->Marqueurs, MarqueurVue);
}

// Replaces the whole set: markers not in the body disappear, and an empty or absent list removes
// them all.
void HandlersLecteur::SyncMarqueurs(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, Depot);
  if (!v) { return WriteRefus(w, v.error()); }
  auto req = DecoderCorps<syncReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Taken as sent, texts within their bounds: no bound on the count, the times, the order of a and b
  // or the difficulty.
  std::vector<Marqueur> marqueurs;
  marqueurs.reserve(req->Marqueurs.size());
  for (const syncMarqueur& m : req->Marqueurs) {
    // One text too long refuses the whole request, before anything is written.
    if (auto refus = TexteTropLong({{"label", m.Label, BorneNom}, {"genre", m.Genre, BorneLibelle}})) {
      return WriteErr(w, 400, *refus);
    }
    // ID and VideoID stay empty: the store assigns the first, and the video is passed separately
    // to RemplacerMarqueurs.
    marqueurs.push_back({.T = m.T, .A = m.A, .B = m.B, .Label = m.Label, .Difficulte = m.Difficulte, .Genre = m.Genre});
  }
  if (auto ok = Depot.RemplacerMarqueurs(r.Ctx(), v->ID, marqueurs); !ok) {
    return RepondreEchec(w, r, ok.error(), "synchronisation impossible");
  }
  // The stored set, whatever was sent: the store's order and its identifiers.
  RepondreListe(w, r, Depot.MarqueursDeVideo(r.Ctx(), v->ID), "marqueurs", MarqueurVue);
}

// Each route keeps a pointer to `h`, not a copy, so `h` must outlive the multiplexer's use of
// these routes.
void EnregistrerRoutesLecteur(Multiplexeur& mux, HandlersLecteur& h, Gardes& g) {
  mux.Handle("POST /v0/videos", g.Auth(std::bind_front(&HandlersLecteur::PoserVideo, &h)));
  mux.Handle("PATCH /v0/videos/{id}", g.Auth(std::bind_front(&HandlersLecteur::CorrigerVideo, &h)));
  mux.Handle("DELETE /v0/videos/{id}", g.Auth(std::bind_front(&HandlersLecteur::RetirerVideo, &h)));
  mux.Handle("GET /v0/videos/{id}/marqueurs", g.Auth(std::bind_front(&HandlersLecteur::Marqueurs, &h)));
  mux.Handle("PUT /v0/videos/{id}/marqueurs", g.Auth(std::bind_front(&HandlersLecteur::SyncMarqueurs, &h)));
}

}  // namespace solo
