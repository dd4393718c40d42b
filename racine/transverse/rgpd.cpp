#include "racine/transverse/rgpd.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/vidage.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/source_export.hpp"

namespace {

struct suppressionCompteReq {
  std::string Confirmation{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("confirmation", &suppressionCompteReq::Confirmation)}; }
};

constexpr std::string_view kNonConfirmee =
    "suppression non confirmée : le corps doit porter {\"confirmation\":\"supprimer mon compte\"}";
constexpr std::string_view kOccasion = "la suppression du compte";
// An export of an account at its bounds takes seconds.
constexpr std::string_view kReessayerExport = "10";

}  // namespace

// The rows go first, in one transaction (or one hold of the memory lock); the stored objects only
// once the erasure is committed, so a failed erasure leaves the account and its videos whole.
// Every object of the account lies under its prefix: the store lists it and removes it a page at a
// time, so the calls follow what is there, not what the videos might have held. A key the store
// keeps goes to the journal; a listing or a removal cut short, or a store that is absent, leaves
// the prefix there, for the purge to list again. An account whose lanes never named a key has
// nothing there: it costs no call and leaves no note.
void HandlersRGPD::SupprimerMonCompte(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<suppressionCompteReq>(r);
  if (!req || req->Confirmation != ConfirmationSuppression) { return WriteErr(w, 400, kNonConfirmee); }
  const Contexte& ctx = r.Ctx();
  auto videos = Composite.VideosDuCompte(ctx, c.ID);
  if (!videos) { return RepondreEchec(w, r, videos.error()); }
  auto reservee = Composite.UneVoieDuCompteReservee(ctx, c.ID);
  if (!reservee) { return RepondreEchec(w, r, reservee.error()); }
  if (auto sup = Composite.SupprimerCompte(ctx, c.ID); !sup) {
    return RepondreEchec(w, r, sup.error(), "suppression impossible");
  }
  // The account is gone whatever happens here: a key that can be neither removed nor noted is
  // only logged.
  if (*reservee) {
    if (auto vide = solo::ViderLePrefixe(ctx, std::string(kOccasion), solo::PrefixeDuCompte(c.ID),
                                         solo::ClesDuCompteAVider(c.ID, *videos), Magasin.get(), Composite);
        !vide) {
      Journal("⚠ suppression du compte {} : objets ni tous retirés ni notés : {}", c.ID, vide.error().Message());
    }
  }
  w.AjouterEnTete("Set-Cookie", Sessions.CookieEfface());
  WriteVide(w, 204);
}

// The status and headers are set before the first piece; the pieces are read as the listener asks
// for them, and the account's export mark goes with the source, however the answer ends.
void HandlersRGPD::ExporterMesDonnees(Reponse& w, const Requete& r, const Compte& c) {
  const auto genereLe = std::chrono::system_clock::now();
  auto marque = Composite.PrendreLExport(r.Ctx(), c.ID);
  if (!marque && marque.error().est(ErrExportEnCours)) {
    w.DefinirEnTete("Retry-After", kReessayerExport);
    return WriteErr(w, 429, marque.error().Message());
  }
  if (!marque) { return RepondreEchec(w, r, marque.error()); }
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.DefinirEnTete("Content-Disposition", "attachment; filename=\"velkor-export.json\"");
  w.Tirer(sourceDExport(Composite, r.Ctx(), c, genereLe, std::move(*marque)));
  // Once bytes went out the client sees the file cut short, never a whole-looking part of it.
  if (!w.Coupee() || !w.Abandonner()) { return; }
  w.RetirerEnTete("Content-Disposition");
  WriteErr(w, 500, "erreur interne");
}

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s) {
  auto h = std::make_shared<HandlersRGPD>(HandlersRGPD{*s.depot, s.stockage, sessions(s)});
  multiplexeurQuiRetient retenu(mux, h);
  Multiplexeur& m = retenu;
  m.Handle("GET /v0/auth/moi/export", s.Session(std::bind_front(&HandlersRGPD::ExporterMesDonnees, h.get())));
  m.Handle("DELETE /v0/auth/moi", s.Session(std::bind_front(&HandlersRGPD::SupprimerMonCompte, h.get())),
           OptionsRoute{.CorpsMax = 1 << 20});
}
