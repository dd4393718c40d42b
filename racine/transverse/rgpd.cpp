#include "racine/transverse/rgpd.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/identite/non_inclus.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/document_par_cles.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/solo/orphelins.hpp"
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

}  // namespace

// The rows go first, in one transaction (or one hold of the memory lock); the stored objects only
// once the erasure is committed, so a failed erasure leaves the account and its videos whole.
// Every object of the account lies under its prefix: the store lists it and removes it a page at a
// time, so the calls follow what is there, not what the videos might have held. A key the store
// keeps goes to the journal; a listing or a removal cut short, or a store that is absent, leaves
// the prefix there, for the purge to list again.
void HandlersRGPD::SupprimerMonCompte(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<suppressionCompteReq>(r);
  if (!req || req->Confirmation != ConfirmationSuppression) { return WriteErr(w, 400, kNonConfirmee); }
  const Contexte& ctx = r.Ctx();
  auto videos = Composite.VideosDuCompte(ctx, c.ID);
  if (!videos) {
    Journal("suppression du compte {} : vidéos illisibles : {}", c.ID, videos.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  if (auto sup = Composite.SupprimerCompte(ctx, c.ID); !sup) {
    Journal("suppression du compte {} impossible : {}", c.ID, sup.error().Message());
    return WriteErr(w, 500, "suppression impossible");
  }
  // The keys of reservations not yet arrived: their bytes may not be listed yet, and the in-memory
  // store withdraws their addresses with them. Any key outside the prefix goes too.
  std::vector<std::string> enPlus;
  for (const solo::Video& v : *videos) {
    for (const std::optional<video::ObjetVideo>* o : {&v.Objet, &v.Vignette}) {
      if (*o && !(*o)->Cle.empty() && (!(*o)->DeposeLe || !(*o)->Cle.starts_with(solo::PrefixeDuCompte(c.ID)))) {
        enPlus.push_back((*o)->Cle);
      }
    }
  }
  // The account is gone whatever happens here: a key that can be neither removed nor noted is
  // only logged.
  if (auto vide = solo::ViderLePrefixe(ctx, std::string(kOccasion), solo::PrefixeDuCompte(c.ID), enPlus, Magasin.get(),
                                       Composite);
      !vide) {
    Journal("⚠ suppression du compte {} : objets ni tous retirés ni notés : {}", c.ID, vide.error().Message());
  }
  Sessions.Effacer(w);
  WriteVide(w, 204);
}

// The document's head, then each area's sections in the declared order, all under one context.
std::expected<void, Erreur> EcrireDocumentExport(Depot& d, const Contexte& ctx, const Compte& c,
                                                 std::chrono::system_clock::time_point genereLe, SortieDocument& doc) {
  doc.Poser("genere_le", json::string(TempsRFC3339(genereLe)));
  doc.Poser("export_version", json::string("2"));
  doc.Poser("compte", compteVue(c));
  doc.Poser("filigrane_copies", json::string(marque::Filigrane(EncoderID(Domaine::Compte, c.ID))));
  doc.Liste("non_inclus");
  for (std::string_view t : identite::TexteNonInclus) { doc.Ajouter("non_inclus", json::string(t)); }
  for (const SectionExport& section : d.SectionsExport()) {
    if (auto ecrite = section(ctx, c.ID, doc); !ecrite) { return std::unexpected(ecrite.error()); }
  }
  return {};
}

// Every section reads one state of the store: a write committed meanwhile shows in none or all.
// The sections fill their keys in reading order, record by record, as text: an account at its list
// bounds would otherwise hold a tree many times the size of the file.
void HandlersRGPD::ExporterMesDonnees(Reponse& w, const Requete& r, const Compte& c) {
  DocumentEnTexte doc;
  const auto genereLe = std::chrono::system_clock::now();
  auto lu = Composite.LireEnInstantane(r.Ctx(), [&](const Contexte& ctx) {
    return EcrireDocumentExport(Composite, ctx, c, genereLe, doc);
  });
  if (!lu) {
    Journal("export du compte {} impossible : {}", c.ID, lu.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  w.DefinirEnTete("Content-Disposition", "attachment; filename=\"velkor-export.json\"");
  WriteJSONTexte(w, 200, std::move(doc).Texte());
}

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s) {
  auto h = std::make_shared<HandlersRGPD>(HandlersRGPD{*s.depot, s.stockage, sessions(s)});
  multiplexeurQuiRetient retenu(mux, h);
  Multiplexeur& m = retenu;
  m.Handle("GET /v0/auth/moi/export", s.Session(std::bind_front(&HandlersRGPD::ExporterMesDonnees, h.get())));
  m.Handle("DELETE /v0/auth/moi", s.Session(std::bind_front(&HandlersRGPD::SupprimerMonCompte, h.get())),
           OptionsRoute{.CorpsMax = 1 << 20});
}
