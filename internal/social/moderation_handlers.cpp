// Reports on shares and the administrators' moderation of videos, in the social handler group.
#include "internal/social/partages_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/utf8.hpp"

namespace social {

namespace json = boost::json;

namespace {

// Body of a report. Both fields start empty, and ChampsJSON ties the JSON names to the members for
// DecoderCorps.
struct signalerReq {
  std::string Motif{};
  std::string Commentaire{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("motif", &signalerReq::Motif), Champ("commentaire", &signalerReq::Commentaire)};
  }
};

struct modererReq {
  std::string Etat{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("etat", &modererReq::Etat)}; }
};

// The refusal in SignalerPartage writes this number out in its message: change both together.
constexpr std::size_t kCommentaireMax = 500;
// Spells out the accepted states for the client, so it must follow etatsModeration. It also
// answers a body that cannot be decoded.
constexpr std::string_view kEtatInconnu = "etat inconnu (attendu : neutre, signalee, restreinte)";

// Exact comparison, case included: callers trim the spaces first.
template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& valeurs, std::string_view v) {
  return std::ranges::find(valeurs, v) != valeurs.end();
}

// The author is the one id that may be missing, once the account is erased, hence the encoder that
// accepts an empty id.
json::object signalementVue(const Signalement& s) {
  json::object o;
  o["commentaire"] = s.Commentaire;
  o["cree_le"] = TempsRFC3339(s.CreeLe);
  o["etat"] = s.Etat;
  o["id"] = EncoderID(Domaine::Signalement, s.ID);
  o["motif"] = s.Motif;
  o["partage_id"] = EncoderID(Domaine::Partage, s.PartageID);
  o["signaleur_id"] = EncoderIDOuNil(Domaine::Compte, s.SignaleurID);
  o["video_id"] = EncoderID(Domaine::Video, s.VideoID);
  return o;
}

}  // namespace

// The checks go from the share to the body, the reason and the comment, and each refusal returns
// before anything is written. The report is stored first and the video marked after, so a report
// that fails leaves no mark.
void HandlersSocial::SignalerPartage(Reponse& w, const Requete& r, const Compte& c) {
  // The share is looked up for this request and account, and its refusal is answered as it stands.
  // The ids stored below come from this share, not from the body.
  auto p = partageBeneficie(r, c);
  if (!p) { return WriteRefus(w, p.error()); }
  auto req = DecoderCorps<signalerReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  const std::string motif(RognerEspaces(req->Motif));
  if (!parmi(motifsSignalement, motif)) {
    return WriteErr(
        w, 400, "motif inconnu (attendu : contenu-inapproprie, personne-filmee-sans-accord, droits-dauteur, autre)");
  }
  const std::string commentaire(RognerEspaces(req->Commentaire));
  // Measured after trimming, so surrounding spaces do not count towards the limit, and the trimmed
  // text is what gets stored.
  if (DepasseBorne(commentaire, kCommentaireMax)) {
    return WriteErr(w, 400, "commentaire trop long (500 caractères maximum)");
  }
  auto s = Depot.CreerSignalement(r.Ctx(), {.PartageID = p->ID, .VideoID = p->VideoID, .SignaleurID = c.ID,
                                            .Motif = motif, .Commentaire = commentaire});
  if (!s) { return RepondreEchec(w, r, s.error()); }
  // Best effort: the report is recorded whatever happens to the mark.
  if (auto ok = Depot.MarquerVideoSignalee(r.Ctx(), p->VideoID); !ok) { Journaliser(r, ok.error()); }
  // Answers with the stored report's state and id, which only the repository knows, and leaves the
  // comment out.
  WriteJSON(w, 201,
            json::object{{"etat", s->Etat}, {"id", EncoderID(Domaine::Signalement, s->ID)}, {"motif", s->Motif}});
}

void HandlersSocial::ListerSignalements(Reponse& w, const Requete& r, const Compte&) {
  // Grows with the whole user base: read a page at a time as the administrator's client takes it.
  ListeEnPages<Signalement> liste(
      [&d = Depot](const Contexte& ctx, const BornePage& b) { return d.DebutSignalements(ctx, b); },
      [&d = Depot](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
        // `d` refers to the repository and not to this function's locals, so the readers stay
        // valid once the list is moved into the response.
        return d.SignalementsParIDs(ctx, ids, b);
      },
      &Signalement::ID);
  RepondreListeEnPages(w, r, std::move(liste), "signalements", signalementVue);
}

// Validates the id and the state before reading the video, so a malformed request costs no query.
// A bad id and an unknown video get the same 404.
void HandlersSocial::ModererVideo(Reponse& w, const Requete& r, const Compte&) {
  auto id = IDDeLURL(r, "id", Domaine::Video);
  if (!id) { return WriteErr(w, 404, "vidéo introuvable"); }
  auto req = DecoderCorps<modererReq>(r);
  if (!req) { return WriteErr(w, 400, kEtatInconnu); }
  const std::string etat(RognerEspaces(req->Etat));
  if (!parmi(etatsModeration, etat)) { return WriteErr(w, 400, kEtatInconnu); }
  // The update succeeds even when no row matches, so this read is what tells a missing video from
  // a moderated one.
  auto v = Videos.RelireLaVideoPartagee(r.Ctx(), *id);
  if (!v) { return RepondreEchec(w, r, v.error()); }
  if (!*v) { return WriteErr(w, 404, "vidéo introuvable"); }
  if (auto ok = Depot.MajModerationVideo(r.Ctx(), (*v)->ID, etat); !ok) { return RepondreEchec(w, r, ok.error()); }
  // Shows the trimmed state just written; the video is not read again.
  WriteJSON(w, 200, json::object{{"moderation", etat}, {"video_id", EncoderID(Domaine::Video, (*v)->ID)}});
}

}  // namespace social
