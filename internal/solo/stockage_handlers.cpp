#include "internal/solo/stockage_handlers.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// The body of a deposit request, working copy and thumbnail alike.
struct DemandeDepotReq {
  std::string TypeContenu{};
  std::int64_t TailleOctets = 0;
  std::string Origine{};  // read by the thumbnail request only

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("type_contenu", &DemandeDepotReq::TypeContenu),
                      Champ("taille_octets", &DemandeDepotReq::TailleOctets),
                      Champ("origine", &DemandeDepotReq::Origine)};
  }
};

constexpr std::string_view kInjoignable = "stockage injoignable";
constexpr std::string_view kRienArrive = "rien n'est arrivé dans le stockage";
constexpr std::string_view kAucunDepot = "aucun dépôt n'a été demandé pour cette vidéo";
constexpr std::string_view kAutreType = "le fichier déposé n'est pas du type annoncé — dépôt retiré";

// The media types of a vocabulary in byte order, as the lane announces them.
template <std::size_t N>
json::array typesTries(const std::array<std::pair<std::string_view, std::string_view>, N>& types) {
  std::vector<std::string_view> tries;
  for (const auto& [type, extension] : types) { tries.push_back(type); }
  std::sort(tries.begin(), tries.end());
  json::array a;
  for (std::string_view t : tries) { a.emplace_back(t); }
  return a;
}

// To the microsecond, as PostgreSQL keeps it: the answer shows what a later read gives.
video::Instant maintenant() {
  return AuMicroseconde(std::chrono::system_clock::now());
}

struct VideoEtMagasin {
  Video v{};
  MagasinObjets* m = nullptr;  // never null
};

// The caller's own video first, so that an unknown video is 404 even where no store is configured.
std::expected<VideoEtMagasin, Refus> videoAvecStockage(const HandlersStockage& h, const Requete& r, const Compte& c) {
  auto v = Possedee(r, c, h.Lecteur);
  if (!v) { return std::unexpected(std::move(v.error())); }
  MagasinObjets* m = h.Magasin ? h.Magasin() : nullptr;
  if (m == nullptr) { return std::unexpected(Refus{501, "stockage non configuré sur ce déploiement"}); }
  return VideoEtMagasin{std::move(*v), m};
}

// The answer that hands the client its upload address.
// `en_tetes`: what the PUT must carry, as the address binds it.
json::object adresseDeDepot(const AdresseDeDepot& a, const std::string& cle, const std::string& type,
                            std::int64_t tailleMax) {
  json::object entetes;
  for (const auto& [nom, valeur] : a.EnTetes) { entetes[nom] = valeur; }
  TrierCles(entetes);
  return {{"cle", cle},
          {"en_tetes", std::move(entetes)},
          {"expire_dans_s", DureeAdresseDepot.count()},
          {"methode", "PUT"},
          {"taille_max_octets", tailleMax},
          {"type_contenu", type},
          {"url", a.URL}};
}

// A refused working copy leaves neither bytes nor record; failures are only logged, the refusal
// is answered all the same.
void retirerLeRefuse(const HandlersStockage& h, const Requete& r, MagasinObjets& m, const Video& v,
                     std::string_view gabarit) {
  if (auto ok = m.Retirer(r.Ctx(), v.Objet->Cle); !ok) {
    JournalLigne(fmt::format(fmt::runtime(gabarit), v.Objet->Cle, ok.error().Message()));
  }
  if (auto ok = h.Depot.MajObjetVideo(r.Ctx(), v.ID, std::nullopt); !ok) {
    Journal("⚠ état de stockage non nettoyé (vidéo {}) : {}", v.ID, ok.error().Message());
  }
}

void retirerLaVignetteRefusee(const HandlersStockage& h, const Requete& r, MagasinObjets& m, const Video& v,
                              std::string_view gabarit) {
  if (auto ok = m.Retirer(r.Ctx(), v.Vignette->Cle); !ok) {
    JournalLigne(fmt::format(fmt::runtime(gabarit), v.Vignette->Cle, ok.error().Message()));
  }
  if (auto ok = h.Depot.MajVignetteVideo(r.Ctx(), v.ID, std::nullopt); !ok) {
    Journal("⚠ trace de vignette non nettoyée (vidéo {}) : {}", v.ID, ok.error().Message());
  }
}

}  // namespace

void HandlersStockage::AnnoncerLaVoieDeDepot(Reponse& w, const Requete&) const {
  json::object o{{"actif", Magasin && Magasin() != nullptr},
                 {"depot_expire_s", DureeAdresseDepot.count()},
                 {"taille_max_octets", TailleMaxTravail},
                 {"types_acceptes", typesTries(TypesAcceptes)},
                 {"vignette_taille_max_octets", TailleMaxVignette},
                 {"vignette_types_acceptes", typesTries(TypesVignetteAcceptes)}};
  WriteJSON(w, 200, o);
}

void HandlersStockage::DecompterLeStockage(Reponse& w, const Requete& r, const Compte& c) const {
  auto u = Depot.UsageStockage(r.Ctx(), c.ID);
  if (!u) { return RepondreEchec(w, r, u.error()); }
  auto fragment = Bornes.FragmentDuPalier(r.Ctx(), c);
  if (!fragment) { return RepondreEchec(w, r, fragment.error()); }
  json::object o{{"fichiers", u->Fichiers}, {"volume_octets", u->VolumeOctets}};
  // A fragment key of the same name replaces the count.
  for (const auto& [cle, valeur] : *fragment) { o[cle] = valeur; }
  TrierCles(o);
  WriteJSON(w, 200, o);
}

void HandlersStockage::DemanderUnDepot(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  const Video& v = vm->v;
  if (v.Source != "fichier") { return WriteErr(w, 409, "une vidéo YouTube n'a pas d'octets à déposer"); }
  auto req = DecoderCorps<DemandeDepotReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  const std::string type = TypeContenuNu(req->TypeContenu);
  // The key is ours: the caller's identifier (the video's owner) and the record's, never the body's.
  const std::optional<std::string> cle = CleObjet(c.ID, v.ID, type);
  if (!cle) { return WriteErr(w, 415, "type de contenu non accepté (mp4, webm, quicktime)"); }
  if (req->TailleOctets <= 0) { return WriteErr(w, 400, "taille_octets requis"); }
  if (req->TailleOctets > TailleMaxTravail) { return WriteErr(w, 413, "fichier trop lourd pour la voie « travail »"); }
  // A copy already arrived is already counted: replacing it takes no new place in the quota.
  std::optional<int> borne;
  if (!v.Objet || !v.Objet->DeposeLe) {
    auto refus = Bornes.RefusAuQuota(r.Ctx(), c, v);
    if (!refus) { return RepondreEchec(w, r, refus.error()); }
    if (*refus) { return WriteRefus(w, **refus); }
    auto copies = Bornes.BorneDesCopiesDe(r.Ctx(), c);
    if (!copies) { return RepondreEchec(w, r, copies.error()); }
    if (*copies) { borne = (*copies)->Fichiers; }
  }
  auto refus = Bornes.RefusAuDepot(r.Ctx(), c, v, req->TailleOctets);
  if (!refus) { return RepondreEchec(w, r, refus.error()); }
  if (*refus) { return WriteRefus(w, **refus); }
  // Counted again with the write, under the account's lock: the check above passes for every
  // request sent together.
  const video::ObjetVideo reserve{.Cle = *cle, .TypeContenu = type, .ReserveLe = maintenant()};
  auto reservee = Depot.ReserverDepot(r.Ctx(), Voie::Travail, c.ID, v.ID, reserve, borne);
  if (!reservee) { return RepondreEchec(w, r, reservee.error()); }
  if (!*reservee) { return WriteRefus(w, RefusDuQuota()); }
  auto url = vm->m->URLDepotUnique(r.Ctx(), *cle, type, TailleMaxTravail, DureeAdresseDepot);
  if (!url) {
    Journaliser(r, url.error());
    // Unsigned, an arrived copy (or the void) is put back as it was; an earlier reservation stays
    // one, which expires and is purged as any other.
    if (!v.Objet || v.Objet->DeposeLe) {
      if (auto remis = Depot.MajObjetVideoSi(r.Ctx(), v.ID, *cle, v.Objet); !remis || !*remis) {
        Journal("⚠ copie de la vidéo {} non rétablie après une signature refusée", v.ID);
      }
    }
    return WriteErr(w, 502, kInjoignable);
  }
  // Another type was announced before: its object would stay behind under the old key. Under the
  // same key the old bytes stay until new ones replace them, so a cancelled or failed upload loses
  // nothing, and confirming without a new upload confirms them again.
  if (v.Objet && !v.Objet->Cle.empty() && v.Objet->Cle != *cle) {
    if (auto ok = vm->m->Retirer(r.Ctx(), v.Objet->Cle); !ok) {
      Journal("⚠ ancien objet {} non retiré : {}", v.Objet->Cle, ok.error().Message());
    }
  }
  WriteJSON(w, 200, adresseDeDepot(*url, *cle, type, TailleMaxTravail));
}

void HandlersStockage::ConfirmerUnDepot(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  Video& v = vm->v;
  if (!v.Objet || v.Objet->Cle.empty()) { return WriteErr(w, 409, kAucunDepot); }
  auto d = vm->m->Decrire(r.Ctx(), v.Objet->Cle);
  if (!d) {
    // Nothing there yet: the reservation stays, the client may upload again.
    if (d.error().est(ErrObjetAbsent)) { return WriteErr(w, 409, kRienArrive); }
    Journaliser(r, d.error());
    return WriteErr(w, 502, kInjoignable);
  }
  if (d->TailleOctets > TailleMaxTravail) {
    retirerLeRefuse(*this, r, *vm->m, v, "⚠ objet hors gabarit {} non retiré : {}");
    return WriteErr(w, 413, "fichier trop lourd pour la voie « travail » — dépôt retiré");
  }
  if (TypeContenuNu(d->TypeContenu) != v.Objet->TypeContenu) {
    retirerLeRefuse(*this, r, *vm->m, v, "⚠ objet d'un autre type {} non retiré : {}");
    return WriteErr(w, 415, kAutreType);
  }
  auto refus = Bornes.RefusALaConfirmation(r.Ctx(), c, v, d->TailleOctets);
  if (!refus) { return RepondreEchec(w, r, refus.error()); }
  if (*refus) {
    retirerLeRefuse(*this, r, *vm->m, v, "⚠ objet hors borne du gratuit {} non retiré : {}");
    return WriteRefus(w, **refus);
  }
  auto borne = Bornes.BorneDesCopiesDe(r.Ctx(), c);
  if (!borne) { return RepondreEchec(w, r, borne.error()); }
  const video::ObjetVideo arrive{.Cle = v.Objet->Cle,
                                 .TypeContenu = v.Objet->TypeContenu,
                                 .TailleOctets = d->TailleOctets,
                                 .DeposeLe = maintenant()};
  // Only while the record still holds this key: a purge or a withdrawal that cleared the
  // reservation meanwhile has removed, or is removing, these bytes. The tier is counted again
  // with the write: the check above passes for every confirmation sent together.
  auto ecrit = Depot.ConfirmerObjetVideo(r.Ctx(), c.ID, v.ID, v.Objet->Cle, arrive, *borne);
  if (!ecrit) { return RepondreEchec(w, r, ecrit.error()); }
  if (*ecrit == Arrivee::ReservationPerdue) { return WriteErr(w, 409, kAucunDepot); }
  if (*ecrit == Arrivee::HorsBorne) {
    // The refusal's text as the count now stands; the count alone when it reads clear again.
    auto texte = Bornes.RefusALaConfirmation(r.Ctx(), c, v, d->TailleOctets);
    retirerLeRefuse(*this, r, *vm->m, v, "⚠ objet hors borne du gratuit {} non retiré : {}");
    if (texte && *texte) { return WriteRefus(w, **texte); }
    return WriteRefus(w, RefusDuQuota());
  }
  v.Objet = arrive;
  WriteJSON(w, 200, VueVideoProprietaire(r.Ctx(), v));
}

void HandlersStockage::RetirerUnDepot(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  const std::vector<std::string> cles = video::ClesDansLeMagasin(vm->v);
  if (cles.empty()) { return WriteVide(w, 204); }
  for (const std::string& cle : cles) {
    // The records stay as they were: the client may try again.
    if (auto ok = vm->m->Retirer(r.Ctx(), cle); !ok) {
      Journaliser(r, ok.error());
      return WriteErr(w, 502, kInjoignable);
    }
  }
  if (auto ok = Depot.MajObjetVideo(r.Ctx(), vm->v.ID, std::nullopt); !ok) { return RepondreEchec(w, r, ok.error()); }
  if (auto ok = Depot.MajVignetteVideo(r.Ctx(), vm->v.ID, std::nullopt); !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  WriteVide(w, 204);
}

void HandlersStockage::SignerUneLecture(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  const Video& v = vm->v;
  if (!v.Objet || !v.Objet->DeposeLe) { return WriteErr(w, 409, "cette vidéo n'a pas encore été déposée"); }
  auto url = vm->m->URLLecture(r.Ctx(), v.Objet->Cle, DureeAdresseLecture);
  if (!url) {
    Journaliser(r, url.error());
    return WriteErr(w, 502, kInjoignable);
  }
  WriteJSON(w, 200,
            json::object{{"expire_dans_s", DureeAdresseLecture.count()},
                         {"taille_octets", v.Objet->TailleOctets},
                         {"type_contenu", v.Objet->TypeContenu},
                         {"url", *url}});
}

void HandlersStockage::DemanderUneVignette(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  const Video& v = vm->v;
  if (v.Source != "fichier") { return WriteErr(w, 409, "une vidéo YouTube n'a pas d'image à déposer"); }
  auto req = DecoderCorps<DemandeDepotReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  const std::string type = TypeContenuNu(req->TypeContenu);
  const std::optional<std::string> cle = CleVignette(c.ID, v.ID, type);
  if (!cle) { return WriteErr(w, 415, "une vignette est une image (jpeg, webp)"); }
  if (req->TailleOctets <= 0) { return WriteErr(w, 400, "taille_octets requis"); }
  if (req->TailleOctets > TailleMaxVignette) {
    return WriteErr(w, 413, "au-delà de cette taille, ce n'est plus une vignette");
  }
  const std::string origine = video::OrigineValide(req->Origine);
  // A chosen image always wins; an automatic one only fills the void.
  if (origine == "auto" && !video::PeutEcraserVignette(v, origine)) {
    return WriteErr(w, 409, "cette vidéo porte une image choisie — elle ne se remplace que par un autre choix");
  }
  // Dated like a working copy's and counted with its write: each open one may hold bytes no usage
  // counts yet.
  const video::ObjetVideo reserve{.Cle = *cle, .TypeContenu = type, .ReserveLe = maintenant()};
  auto reservee = Depot.ReserverDepot(r.Ctx(), Voie::Vignette, c.ID, v.ID, reserve, VignettesEnAttenteMax);
  if (!reservee) { return RepondreEchec(w, r, reservee.error()); }
  if (!*reservee) {
    return WriteErrCode(w, 507, "vignettes_en_attente",
                        fmt::format("ton compte attend déjà {} vignettes — confirme-les ou attends qu'elles expirent",
                                    VignettesEnAttenteMax));
  }
  auto url = vm->m->URLDepotUnique(r.Ctx(), *cle, type, TailleMaxVignette, DureeAdresseDepot);
  if (!url) {
    Journaliser(r, url.error());
    // As for a working copy: an arrived image (or none) is put back as it was.
    if (!v.Vignette || v.Vignette->DeposeLe) {
      if (auto remis = Depot.MajVignetteVideo(r.Ctx(), v.ID, v.Vignette); !remis) {
        Journal("⚠ vignette de la vidéo {} non rétablie après une signature refusée", v.ID);
      }
    }
    return WriteErr(w, 502, kInjoignable);
  }
  // As for a working copy: only an image under another key goes.
  if (v.Vignette && !v.Vignette->Cle.empty() && v.Vignette->Cle != *cle) {
    if (auto ok = vm->m->Retirer(r.Ctx(), v.Vignette->Cle); !ok) {
      Journal("⚠ ancienne vignette {} non retirée : {}", v.Vignette->Cle, ok.error().Message());
    }
  }
  // Written as soon as the address is signed: a chosen image on its way already holds off the
  // automatic ones.
  if (auto ok = Depot.MajVignetteOrigine(r.Ctx(), v.ID, origine); !ok) { return RepondreEchec(w, r, ok.error()); }
  if (v.VignetteImpossibleMotif && !v.VignetteImpossibleMotif->empty()) {
    if (auto ok = Depot.PoserRenoncementVignette(r.Ctx(), v.ID, ""); !ok) {
      Journal("⚠ renoncement non levé (vidéo {}) : {}", v.ID, ok.error().Message());
    }
  }
  WriteJSON(w, 200, adresseDeDepot(*url, *cle, type, TailleMaxVignette));
}

void HandlersStockage::ConfirmerUneVignette(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  Video& v = vm->v;
  if (!v.Vignette || v.Vignette->Cle.empty()) {
    return WriteErr(w, 409, "aucune vignette n'a été demandée pour cette vidéo");
  }
  auto d = vm->m->Decrire(r.Ctx(), v.Vignette->Cle);
  if (!d) {
    if (d.error().est(ErrObjetAbsent)) { return WriteErr(w, 409, kRienArrive); }
    Journaliser(r, d.error());
    return WriteErr(w, 502, kInjoignable);
  }
  // A refusal clears the thumbnail and with it the origin: a refused chosen image no longer
  // holds off the automatic ones.
  if (d->TailleOctets > TailleMaxVignette) {
    retirerLaVignetteRefusee(*this, r, *vm->m, v, "⚠ vignette hors gabarit {} non retirée : {}");
    return WriteErr(w, 413, "image trop lourde pour une vignette — dépôt retiré");
  }
  if (TypeContenuNu(d->TypeContenu) != v.Vignette->TypeContenu) {
    retirerLaVignetteRefusee(*this, r, *vm->m, v, "⚠ vignette d'un autre type {} non retirée : {}");
    return WriteErr(w, 415, kAutreType);
  }
  const video::ObjetVideo arrivee{.Cle = v.Vignette->Cle,
                                  .TypeContenu = v.Vignette->TypeContenu,
                                  .TailleOctets = d->TailleOctets,
                                  .DeposeLe = maintenant()};
  if (auto ok = Depot.MajVignetteVideo(r.Ctx(), v.ID, arrivee); !ok) { return RepondreEchec(w, r, ok.error()); }
  v.Vignette = arrivee;
  WriteJSON(w, 200, VueVideoProprietaire(r.Ctx(), v));
}

void HandlersStockage::RetirerUneVignette(Reponse& w, const Requete& r, const Compte& c) const {
  auto vm = videoAvecStockage(*this, r, c);
  if (!vm) { return WriteRefus(w, vm.error()); }
  const Video& v = vm->v;
  if (!v.Vignette || v.Vignette->Cle.empty()) { return WriteVide(w, 204); }
  if (auto ok = vm->m->Retirer(r.Ctx(), v.Vignette->Cle); !ok) {
    Journaliser(r, ok.error());
    return WriteErr(w, 502, kInjoignable);
  }
  if (auto ok = Depot.MajVignetteVideo(r.Ctx(), v.ID, std::nullopt); !ok) { return RepondreEchec(w, r, ok.error()); }
  WriteVide(w, 204);
}

std::optional<video::AdresseLecture> HandlersStockage::AdresseDeVignette(const Contexte& ctx, const Video& v) const {
  MagasinObjets* m = Magasin ? Magasin() : nullptr;
  if (m == nullptr || !v.Vignette || !v.Vignette->DeposeLe) { return std::nullopt; }
  auto url = m->URLLecture(ctx, v.Vignette->Cle, DureeAdresseLecture);
  if (!url) {
    Journal("⚠ vignette {} non signée : {}", v.Vignette->Cle, url.error().Message());
    return std::nullopt;
  }
  return video::AdresseLecture{.URL = std::move(*url), .ExpireDansS = DureeAdresseLecture.count()};
}

void HandlersStockage::PoserAdresseDeVignette(const Contexte& ctx, const Video& v, json::object& vue) const {
  json::value* vignette = vue.if_contains("vignette");
  if (vignette == nullptr || !vignette->is_object()) { return; }
  auto adresse = AdresseDeVignette(ctx, v);
  if (!adresse) { return; }
  json::object& o = vignette->as_object();
  o["expire_dans_s"] = adresse->ExpireDansS;
  o["url"] = std::move(adresse->URL);
  TrierCles(o);
}

json::object HandlersStockage::VueVideoProprietaire(const Contexte& ctx, const Video& v) const {
  json::object vue = video::Vue(v);
  PoserAdresseDeVignette(ctx, v, vue);
  return vue;
}

void EnregistrerRoutesStockage(Multiplexeur& mux, const HandlersStockage& h, Gardes& g) {
  using H = HandlersStockage;
  mux.Handle("GET /v0/stockage", std::bind_front(&H::AnnoncerLaVoieDeDepot, &h), OptionsRoute{.SansAttente = true});
  mux.Handle("GET /v0/stockage/usage", g.Auth(std::bind_front(&H::DecompterLeStockage, &h)));
  mux.Handle("POST /v0/videos/{id}/depot", g.Conditions(std::bind_front(&H::DemanderUnDepot, &h)));
  mux.Handle("POST /v0/videos/{id}/depot/confirmer", g.Conditions(std::bind_front(&H::ConfirmerUnDepot, &h)));
  mux.Handle("DELETE /v0/videos/{id}/depot", g.Auth(std::bind_front(&H::RetirerUnDepot, &h)));
  mux.Handle("GET /v0/videos/{id}/lecture", g.Auth(std::bind_front(&H::SignerUneLecture, &h)));
  mux.Handle("POST /v0/videos/{id}/vignette", g.Conditions(std::bind_front(&H::DemanderUneVignette, &h)));
  mux.Handle("POST /v0/videos/{id}/vignette/confirmer", g.Conditions(std::bind_front(&H::ConfirmerUneVignette, &h)));
  mux.Handle("DELETE /v0/videos/{id}/vignette", g.Auth(std::bind_front(&H::RetirerUneVignette, &h)));
}

}  // namespace solo
