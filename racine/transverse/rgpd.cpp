#include "racine/transverse/rgpd.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "internal/identite/non_inclus.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/document_par_cles.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/vidage.hpp"
#include "outils/marque/marque.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace json = boost::json;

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

// The head's keys join the areas' in byte order: each key is read when its turn comes, so that what
// is read goes straight out and nothing of the document waits for a later key, in memory or on disk.
// The price is that "analyses" and "videos" both walk the videos, in the same snapshot.
std::expected<void, Erreur> ecrireDocumentExport(Depot& d, const Contexte& ctx, const Compte& c,
                                                 std::chrono::system_clock::time_point genereLe, DocumentEnFlux& doc) {
  std::map<std::string, EcrireCle, std::less<>> cles(d.ClesExport());
  const auto tete = [&](std::string cle, json::value v) {
    auto ecrire = [v = std::move(v)](const Contexte&, const std::string&, DocumentEnFlux& sortie) {
      sortie.Valeur(v);
      return std::expected<void, Erreur>();
    };
    if (!cles.emplace(cle, std::move(ecrire)).second) { throw std::logic_error("clé de l'export en double : " + cle); }
  };
  tete("genere_le", json::string(TempsRFC3339(genereLe)));
  tete("export_version", json::string("2"));
  tete("compte", compteVue(c));
  tete("filigrane_copies", json::string(marque::Filigrane(EncoderID(Domaine::Compte, c.ID))));
  json::array nonInclus;
  for (std::string_view t : identite::TexteNonInclus) { nonInclus.emplace_back(t); }
  tete("non_inclus", std::move(nonInclus));
  EcrivainJSON& e = doc.Ecrivain();
  e.Objet();
  for (const auto& [cle, ecrire] : cles) {
    e.Cle(cle);
    if (auto ecrite = ecrire(ctx, c.ID, doc); !ecrite) { return ecrite; }
    if (auto remis = doc.Deverser(); !remis) { return remis; }
  }
  e.FinObjet();
  return doc.Terminer();
}

// Every key reads one state of the store (a write committed meanwhile shows in none or all), and
// goes to the client as it is read: the answer is diffused, its status and headers set before its
// first byte. The listener keeps what the client has not taken yet on disk, so the reads never wait
// for the client's download.
void HandlersRGPD::ExporterMesDonnees(Reponse& w, const Requete& r, const Compte& c) {
  const auto genereLe = std::chrono::system_clock::now();
  DocumentEnFlux doc([&w](std::string_view piece) {
    w.Ecrire(piece);
    return !w.Rompue();
  });
  auto lu = Composite.LireLExport(r.Ctx(), c.ID, [&](const Contexte& ctx) {
    w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
    w.DefinirEnTete("Content-Disposition", "attachment; filename=\"velkor-export.json\"");
    return ecrireDocumentExport(Composite, ctx, c, genereLe, doc);
  });
  if (lu) { return; }
  if (lu.error().est(ErrExportEnCours)) {
    w.DefinirEnTete("Retry-After", kReessayerExport);
    return WriteErr(w, 429, lu.error().Message());
  }
  // The client is gone or its answer passed what may wait for it: the listener ends it.
  if (lu.error().est(ErrDocumentRompu)) { return; }
  Journal("export du compte {} impossible : {}", c.ID, lu.error().Message());
  // Once bytes went out the client sees the file cut short, never a whole-looking part of it.
  if (!w.Abandonner()) { return; }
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
