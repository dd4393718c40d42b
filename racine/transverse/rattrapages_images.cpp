/*
 * Fills in what older videos lack, along two paths. On the first, an administrator's request reads
 * pixel sizes from the headers of stored thumbnails and records them. On the second, an outside
 * worker lists videos without a thumbnail, reserves a key, uploads straight to the object store
 * through a signed address, then confirms; or it renounces with a reason. The handlers do not see
 * the uploaded bytes: confirmation asks the store what arrived. They keep no state between calls,
 * so the video's record is what links a deposit to its confirmation.
 */
#include "racine/transverse/rattrapages_images.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <memory>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/vocabulaires.hpp"
#include "plateforme/image/entetes_image.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/limite_de_lot.hpp"

namespace {

// Only the header is needed; a thumbnail is at most 256 KiB anyway.
constexpr std::size_t kOctetsLusParVignette = 65536;

// Addresses handed to the worker, for reading the working copy and uploading the image.
constexpr std::chrono::seconds kDureeAdresseOuvrier{1800};
// The purge removes the keys a lane left once every address signed for them has expired.
static_assert(kDureeAdresseOuvrier <= solo::VieMaxAdresseDepot);
constexpr std::string_view kSansMagasin = "magasin d'objets non configuré";
constexpr std::string_view kVideoInconnue = "vidéo inconnue";
constexpr std::string_view kInjoignable = "stockage injoignable";

// The same body as the owner's deposit request; only the type is used here.
struct DemandeDepotReq {
  std::string TypeContenu{};
  std::int64_t TailleOctets = 0;
  std::string Origine{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("type_contenu", &DemandeDepotReq::TypeContenu),
                      Champ("taille_octets", &DemandeDepotReq::TailleOctets),
                      Champ("origine", &DemandeDepotReq::Origine)};
  }
};

struct renoncementReq {
  std::string Motif{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("motif", &renoncementReq::Motif)}; }
};

// The video of the path, whoever owns it, or the refusal to answer.
std::expected<solo::Video, Refus> videoDuChemin(solo::DepotLecteur& lecteur, const Requete& r) {
  // Shared by an identifier that does not decode and a video that does not exist, so the caller
  // cannot tell the two apart.
  const Refus inconnue{404, std::string(kVideoInconnue)};
  auto id = IDDeLURL(r, "id", Domaine::Video);
  if (!id) { return std::unexpected(inconnue); }
  auto v = lecteur.VideoParID(r.Ctx(), *id);
  // Two levels: an error here means the read failed, while an empty value below means it succeeded
  // and found no video.
  if (!v) { return std::unexpected(RefusEchec(r, v.error())); }
  if (!*v) { return std::unexpected(inconnue); }
  return std::move(**v);
}

// Drawn from the table DeposerUneVignette checks against, so the types offered to the worker and
// the types accepted cannot drift apart.
boost::json::array typesVignette() {
  boost::json::array a;
  for (const auto& [type, extension] : solo::TypesVignetteAcceptes) { a.emplace_back(type); }
  return a;
}

// The identifier leaves in its encoded form, like those of the other answers here; the raw one
// stays in the log.
boost::json::object echec(const std::string& videoID, std::string erreur) {
  return {{"erreur", std::move(erreur)}, {"video_id", EncoderID(Domaine::Video, videoID)}};
}

}  // namespace

std::expected<std::pair<int, int>, Erreur> formeDepuisVignette(std::string_view octets) {
  auto forme = plateforme::FormeDepuisEntete(octets);
  if (!forme) { return std::unexpected(forme.error()); }
  // Tested before the casts to int: within these bounds neither value can be truncated.
  if (!solo::dimensionPlausible(forme->Largeur) || !solo::dimensionPlausible(forme->Hauteur)) {
    return std::unexpected(Erreur(fmt::format("dimensions hors bornes ({}x{})", forme->Largeur, forme->Hauteur)));
  }
  return std::pair<int, int>(static_cast<int>(forme->Largeur), static_cast<int>(forme->Hauteur));
}

void HandlersRattrapageVignettes::RattraperLesDimensions(Reponse& w, const Requete& r, const Compte&) const {
  // Read before the store is tested, because the dormant answer also reports how many videos are
  // waiting.
  auto videos = Videos.VideosSansDimensions(r.Ctx());
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  if (!videos) { return RepondreEchec(w, r, videos.error()); }
  if (magasin == nullptr) {
    return WriteJSON(
        w, 200,
        boost::json::object{{"echecs", boost::json::array()},
                            {"magasin", "dormant"},
                            {"message", "Le magasin d'objets n'est pas configuré : aucune forme n'a pu être lue."},
                            {"rattrapees", 0},
                            {"restantes", videos->size()},
                            {"sans_vignette", 0}});
  }
  // Each video of the list ends in exactly one place: rattrapees, sansVignette or echecs. A
  // failure on one is recorded and the loop moves to the next, so a broken image does not hold
  // back the others.
  std::int64_t rattrapees = 0, sansVignette = 0;
  boost::json::array echecs;
  // One after the other, with no batch bound: each costs one read of at most 64 KiB.
  for (const solo::Video& v : *videos) {
    // A thumbnail record with an empty key has nothing to fetch, so it counts as no thumbnail, not
    // as a failure.
    if (!v.Vignette || v.Vignette->Cle.empty()) {
      ++sansVignette;
      continue;
    }
    auto octets = magasin->LireDebut(r.Ctx(), v.Vignette->Cle, kOctetsLusParVignette);
    if (!octets) {
      echecs.push_back(echec(v.ID, octets.error().Message()));
      continue;
    }
    auto forme = formeDepuisVignette(*octets);
    if (!forme) {
      echecs.push_back(echec(v.ID, "vignette illisible : " + forme.error().Message()));
      continue;
    }
    if (auto ok = Videos.MajDimensions(r.Ctx(), v.ID, forme->first, forme->second); !ok) {
      echecs.push_back(echec(v.ID, ok.error().Message()));
      continue;
    }
    ++rattrapees;
  }
  // Ten videos with 6 read, 3 without a thumbnail and 1 failure leave 3 + 1 = 4. The sum is taken
  // before `echecs` is moved into the answer, after which its size would be lost.
  const std::int64_t restantes = sansVignette + static_cast<std::int64_t>(echecs.size());
  // One success is enough for the first message, whatever remains. The last is reached when both
  // counts are zero, which means that the list was empty.
  std::string_view message =
      rattrapees > 0   ? "Formes rattrapées depuis les vignettes. Ce qui reste n'a pas de vignette à lire — c'est "
                         "l'appareil qui les détient qui pourra les compléter."
      : restantes > 0 ? "Aucune forme lue. Les vidéos restantes n'ont pas de vignette : leur forme ne peut venir que "
                        "de l'appareil qui détient encore le fichier."
                      : "Rien à rattraper : toutes les vidéos connaissent leur forme.";
  WriteJSON(w, 200,
            boost::json::object{{"echecs", std::move(echecs)},
                                {"message", message},
                                {"rattrapees", rattrapees},
                                {"restantes", restantes},
                                {"sans_vignette", sansVignette}});
}

void HandlersRattrapageVignettes::VignettesAFaire(Reponse& w, const Requete& r, const Compte*) const {
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  // A refused limit is answered before the queue is read.
  auto limite = limiteDeLot(r, 20, 100);
  if (!limite) { return WriteRefus(w, limite.error()); }
  auto videos = File.VideosSansVignette(r.Ctx(), *limite);
  if (!videos) { return RepondreEchec(w, r, videos.error()); }
  // A store that is not configured is answered with 200 and no work, where the deposit and the
  // confirmation answer 501: a polling worker then sees an idle queue and not an error.
  // `restantes` is the size of the list read under `limite`, not of the whole backlog.
  if (magasin == nullptr) {
    return WriteJSON(
        w, 200,
        boost::json::object{{"magasin", "dormant"},
                            {"message", "Le magasin d'objets n'est pas configuré : aucune vidéo n'est lisible."},
                            {"restantes", videos->size()},
                            {"travaux", boost::json::array()}});
  }
  // Nothing is reserved: two workers asking at once get the same videos, and the second deposit
  // meets the 409 of an image already on its way.
  boost::json::array travaux;
  // Videos read from the queue but left out of this answer because their address could not be
  // signed; they stay unchanged in the record.
  std::int64_t ecartes = 0;
  for (const solo::Video& v : *videos) {
    // `Objet` is dereferenced without a test: the queue has to return videos that have a stored
    // working copy. A change to its selection must keep that condition.
    auto url = magasin->URLLecture(r.Ctx(), v.Objet->Cle, kDureeAdresseOuvrier);
    if (!url) {
      Journal("⚠ rattrapage vignette : URL de lecture impossible pour {} : {}", v.ID, url.error().Message());
      ++ecartes;
      continue;
    }
    // The worker gets the limits along with the address, so it can size and encode its image
    // before asking for a deposit. The expiry is in seconds, 1800 here.
    travaux.push_back(boost::json::object{{"expire_dans_s", kDureeAdresseOuvrier.count()},
                                          {"taille_max_octets", solo::TailleMaxVignette},
                                          {"types_acceptes", typesVignette()},
                                          {"url_lecture", *url},
                                          {"video_id", EncoderID(Domaine::Video, v.ID)}});
  }
  WriteJSON(w, 200, boost::json::object{{"ecartes", ecartes}, {"travaux", std::move(travaux)}});
}

// Checks run from the cheapest to the one that needs the record: store, body, type, video,
// existing image. Nothing is written until they have all passed, so a refused request leaves no
// reservation behind.
void HandlersRattrapageVignettes::DeposerUneVignette(Reponse& w, const Requete& r, const Compte*) const {
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  if (magasin == nullptr) { return WriteErr(w, 501, kSansMagasin); }
  auto req = DecoderCorps<DemandeDepotReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // This one value goes into the key, the reservation, the signed address and the answer; using
  // the request's raw text in one of them would make them disagree.
  const std::string type = solo::TypeContenuNu(req->TypeContenu);
  if (!solo::ExtensionDe(solo::TypesVignetteAcceptes, type)) {
    return WriteErr(w, 415, "une vignette est une image (jpeg, webp)");
  }
  auto v = videoDuChemin(Lecteur, r);
  if (!v) { return WriteRefus(w, v.error()); }
  // "auto" is the origin the worker's images carry, also given back at confirmation. The rule
  // decides from the video as just read, before a key is built.
  if (!video::PeutEcraserVignette(*v, "auto")) {
    return WriteErr(w, 409, "cette vidéo a déjà une image — le rattrapage ne remplit que le vide");
  }
  // value() throws when there is no key for the type, which is why the 415 above has to come
  // first. The key is tied to the video's owner, not to the caller.
  const std::string cle = solo::CleVignette(v->CompteID, v->ID, type).value();
  // Bound to the type like an owner's address, and in memory written once: a confirmed image
  // cannot be replaced through the address the worker kept.
  // Dated like an owner's, so that an image the worker never confirms expires and its video comes
  // back to the queue. The owner's bound of open thumbnails is not the worker's: it fills one void
  // at a time for every account.
  const video::ObjetVideo reserve{
      .Cle = cle, .TypeContenu = type,
      .ReserveLe = AuMicroseconde(std::chrono::system_clock::now())};
  // Reserved before the address is signed: once the worker can upload, the record already names
  // the key, so the confirmation and the purge can find the object. The last argument, empty, is
  // the bound on open thumbnails that is not applied here.
  if (auto ok = Stockage.ReserverDepot(r.Ctx(), solo::Voie::Vignette, v->CompteID, v->ID, reserve, std::nullopt); !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  auto url = magasin->URLDepotUnique(r.Ctx(), cle, type, solo::TailleMaxVignette, kDureeAdresseOuvrier);
  // The reservation made above is not undone when signing fails; its date lets it expire. The
  // cause goes to the log and the worker gets a general 502.
  if (!url) {
    Journaliser(r, url.error());
    return WriteErr(w, 502, kInjoignable);
  }
  WriteJSON(w, 200,
            boost::json::object{{"cle", cle},
                                {"expire_dans_s", kDureeAdresseOuvrier.count()},
                                {"methode", "PUT"},
                                {"type_contenu", type},
                                {"url", url->URL}});
}

// Turns a reservation into a thumbnail once the store shows that the object is there. The request
// carries no key or size: the key comes from the record and the size from the store, so the
// worker's word is not relied on for either.
void HandlersRattrapageVignettes::ConfirmerUneVignette(Reponse& w, const Requete& r, const Compte*) const {
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  if (magasin == nullptr) { return WriteErr(w, 501, kSansMagasin); }
  auto id = IDDeLURL(r, "id", Domaine::Video);
  if (!id) { return WriteErr(w, 404, kVideoInconnue); }
  auto lu = Lecteur.VideoParID(r.Ctx(), *id);
  if (!lu) { return RepondreEchec(w, r, lu.error()); }
  // An unknown video is answered like one with nothing requested.
  if (!*lu || !(*lu)->Vignette || (*lu)->Vignette->Cle.empty()) {
    return WriteErr(w, 409, "aucune vignette n'a été demandée pour cette vidéo");
  }
  const solo::Video& v = **lu;
  // A reference into `lu`, which has to live until the handler ends.
  const std::string& cle = v.Vignette->Cle;
  auto d = magasin->Decrire(r.Ctx(), cle);
  if (!d) {
    // An absent object is a matter of order, the upload not having happened yet: 409 lets the
    // worker upload and confirm again. Other errors come from the store itself and give 502.
    if (d.error().est(solo::ErrObjetAbsent)) { return WriteErr(w, 409, "rien n'est arrivé dans le stockage"); }
    Journaliser(r, d.error());
    return WriteErr(w, 502, kInjoignable);
  }
  // The size is checked again on what was stored; an image of exactly the maximum passes. The
  // object is removed first, then the record is cleared so that the video has no thumbnail again.
  // A failure of either step is logged without changing the answer, since the image is refused in
  // both cases.
  if (d->TailleOctets > solo::TailleMaxVignette) {
    if (auto ok = magasin->Retirer(r.Ctx(), cle); !ok) {
      Journal("⚠ vignette hors gabarit {} non retirée : {}", cle, ok.error().Message());
    }
    if (auto ok = Stockage.MajVignetteVideo(r.Ctx(), v.ID, std::nullopt); !ok) {
      Journal("⚠ trace de vignette non nettoyée (vidéo {}) : {}", v.ID, ok.error().Message());
    }
    return WriteErr(w, 413, "image trop lourde pour une vignette — dépôt retiré");
  }
  // The type recorded at the deposit stays: the described one is not compared on this path.
  video::ObjetVideo arrivee{.Cle = cle,
                            .TypeContenu = v.Vignette->TypeContenu,
                            .TailleOctets = d->TailleOctets,
                            .DeposeLe = std::chrono::system_clock::now()};
  // Replaces the whole reservation: the new record has the measured size and a deposit date, and
  // no longer carries the reservation's date.
  if (auto ok = Stockage.MajVignetteVideo(r.Ctx(), v.ID, arrivee); !ok) { return RepondreEchec(w, r, ok.error()); }
  WriteJSON(
      w, 200,
      boost::json::object{
          {"origine", "auto"}, {"taille_octets", d->TailleOctets}, {"video_id", EncoderID(Domaine::Video, v.ID)}});
}

// Records why a video will get no thumbnail. It does not touch the object store, so unlike the
// deposit and the confirmation it works while the store is not configured.
void HandlersRattrapageVignettes::RenoncerAUneVignette(Reponse& w, const Requete& r, const Compte*) const {
  auto req = DecoderCorps<renoncementReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  if (req->Motif.empty()) { return WriteErr(w, 400, "motif requis — un renoncement sans cause ne se rejoue pas"); }
  // Checked before the video is looked up, so an overlong reason costs no read; the message
  // returned names the field at fault.
  if (auto refus = TexteTropLong({{"motif", req->Motif, BorneTextePublic}})) { return WriteErr(w, 400, *refus); }
  auto v = videoDuChemin(Lecteur, r);
  if (!v) { return WriteRefus(w, v.error()); }
  if (auto ok = Stockage.PoserRenoncementVignette(r.Ctx(), v->ID, req->Motif); !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  WriteJSON(w, 200, boost::json::object{{"motif", req->Motif}, {"video_id", EncoderID(Domaine::Video, v->ID)}});
}

// The same depot fills the four storage roles of the handlers, so it must be set before this call.
// The lambda holds a reference to the server's field: the server has to outlive the handlers, and
// a store set or replaced later is seen at the next request.
HandlersRattrapageVignettes handlersRattrapageVignettes(const Serveur& s) {
  // The store is looked up at each call, never copied: the server's field is the one truth.
  return {*s.depot, *s.depot, *s.depot, *s.depot, [&magasin = s.stockage]() { return magasin.get(); }};
}

void enregistrerRoutesRattrapageVignettes(Multiplexeur& mux, Serveur& s) {
  using H = HandlersRattrapageVignettes;
  auto h = std::make_shared<const H>(handlersRattrapageVignettes(s));
  // The bound handlers below hold a raw pointer to `h`, which would dangle once this function
  // returns. `retient` is given the shared pointer to keep the object alive with the routes, so
  // new routes must be registered through `m`, not directly on `mux`.
  multiplexeurQuiRetient retient(mux, h);
  Multiplexeur& m = retient;
  // The four routes take the same guard, which is what allows their handlers to ignore the
  // account. RattraperLesDimensions is not among them, as it needs an administrator.
  m.Handle("GET /v0/admin/videos/vignettes-a-faire",
           s.requireServiceOuAdmin(std::bind_front(&H::VignettesAFaire, h.get())));
  m.Handle("POST /v0/admin/videos/{id}/vignette/deposer",
           s.requireServiceOuAdmin(std::bind_front(&H::DeposerUneVignette, h.get())));
  m.Handle("POST /v0/admin/videos/{id}/vignette/confirmer",
           s.requireServiceOuAdmin(std::bind_front(&H::ConfirmerUneVignette, h.get())));
  m.Handle("POST /v0/admin/videos/{id}/vignette/renoncer",
           s.requireServiceOuAdmin(std::bind_front(&H::RenoncerAUneVignette, h.get())));
}
