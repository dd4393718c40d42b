/*
 * Defines how each key of an account's notebook is written into a streamed JSON document.
 * ClesExport pairs a key with either a function that writes the whole value in one call or a
 * factory for a section that Avancer moves forward step by step. Lists are fed by callbacks that
 * turn one row, with the rows read for it, into elements of the DocumentEnFlux. The callbacks hold
 * copies of LecturesExport, which is a set of references, so the stores must outlive the entries
 * that ClesExport returns.
 */
#include "internal/solo/export_personnel.hpp"

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/playlists_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"
#include "internal/solo/seances_handlers.hpp"
#include "internal/video/video.hpp"

namespace solo {

namespace json = boost::json;

namespace {

// One video with its markers (at most a few hundred) and its sheet.
std::expected<void, Erreur> videoEcrite(const LecturesExport& d, const Contexte& ctx, const Video& v,
                                        DocumentEnFlux& doc) {
  // All three reads come before the only write, so a read that fails leaves nothing of this video
  // in the document.
  auto marqueurs = d.Lecteur.MarqueursDeVideo(ctx, v.ID);
  if (!marqueurs) { return std::unexpected(marqueurs.error()); }
  auto qualif = d.Qualification.QualificationDeVideo(ctx, v.ID);
  if (!qualif) { return std::unexpected(qualif.error()); }
  auto profs = d.Qualification.ProfsDeVideo(ctx, v.ID);
  if (!profs) { return std::unexpected(profs.error()); }
  return doc.Element(VueVideoExportee(v, *marqueurs, *qualif, *profs));
}

std::expected<void, Erreur> entrainementEcrit(const LecturesExport& d, const Contexte& ctx, const Entrainement& e,
                                              DocumentEnFlux& doc) {
  // One read gives the sessions and one more per session gives its lot, so a training with 20
  // sessions costs 21 reads. The element is built in memory and written last: a lot that cannot be
  // read leaves no partial training behind.
  auto seances = d.Entrainements.SeancesDeLEntrainement(ctx, e.ID);
  if (!seances) { return std::unexpected(seances.error()); }
  json::array ls;
  for (const auto& se : *seances) {
    auto lot = d.Entrainements.LotDeSeance(ctx, se.ID);
    if (!lot) { return std::unexpected(lot.error()); }
    ls.push_back(VueSeanceDEntrainementExportee(se, *lot));
  }
  json::object vue = EntrainementVue(e);
  vue["seances"] = std::move(ls);
  return doc.Element(std::move(vue));
}

// Each call builds a fresh list. "videos" and "analyses" both use it, which keeps them in the same
// order while each moves through the pages on its own.
ListeEnPages<Video> videosEnPages(const LecturesExport& d, const std::string& compteID) {
  return ListeDuDepot(d.Videos, compteID, &DepotVideos::DebutVideosDuCompte, &DepotVideos::VideosParIDs, &Video::ID);
}

std::expected<void, Erreur> analysesEcrites(const LecturesExport& d, const Contexte& ctx, const Video& v,
                                            DocumentEnFlux& doc) {
  auto analyses = d.Analyses.AnalysesDeVideo(ctx, v.ID);
  if (!analyses) { return std::unexpected(analyses.error()); }
  // Analyses go out as separate elements of one flat list, so each view carries its video's
  // identifier to tie it back. A video without analyses adds nothing, and a write that fails stops
  // the loop with the earlier elements already written.
  for (const auto& a : *analyses) {
    if (auto ok = doc.Element(VueAnalyseExportee(a, v.ID)); !ok) { return ok; }
  }
  return {};
}

// The composed sessions, read whole (a few hundred at most), each with its passages a page at a
// time: one session may hold most of an account's text.
class sectionSeancesComposees : public SectionEnPages {
 public:
  sectionSeancesComposees(LecturesExport d, std::string compteID) : d_(d), compteID_(std::move(compteID)) {}

  // Returns true while there is more to write. With sessions A and B, the first call opens the
  // array and A; the next calls write A's passages until that list reports its end, and that same
  // call closes A and opens B. The call that ends B's passages closes B and the array and returns
  // false. With no session, the first call writes an empty array and returns false. It must not be
  // called again after false: no session is open then.
  std::expected<bool, Erreur> Avancer(const Contexte& ctx, DocumentEnFlux& doc) override {
    if (!seances_) {
      auto lues = d_.Seances.SeancesComposeesDuCompte(ctx, compteID_);
      if (!lues) { return std::unexpected(lues.error()); }
      // seances_ also marks that the section has started. It is set only once the read has
      // succeeded, and the array is opened after that, so a failed first read writes nothing.
      seances_ = std::move(*lues);
      doc.Ecrivain().Tableau();
    } else {
      auto suite = passages_->Avancer(ctx, doc);
      if (!suite) { return suite; }
      if (*suite) { return true; }
      // The session's object may be closed only once its passages have ended, and must be closed
      // before the next session is opened or the array is ended.
      autour_->Fermer(doc.Ecrivain());
      ++suivante_;
    }
    // Reached both on the first call and after a session is closed, so one test covers the empty
    // list and the end of the last session.
    if (suivante_ == seances_->size()) {
      doc.Ecrivain().FinTableau();
      return false;
    }
    const SeanceComposee& sc = (*seances_)[suivante_];
    // The session's view is opened up to its "passages" list and left open across calls; autour_
    // is kept as a member because the matching Fermer comes in a later call.
    autour_ = std::make_unique<ObjetAutourDeListe>(VueSeance(sc), "passages");
    autour_->Ouvrir(doc.Ecrivain());
    // Assigning the new list destroys the previous session's one, so the passages of only one
    // session are held at a time. None are written in this call; they start with the next one.
    passages_ = std::make_unique<SectionListe<PassageCompose>>(
        ListeDuDepot(d_.Seances, sc.ID, &DepotSeances::DebutPassagesDeSeanceComposee,
                     &DepotSeances::PassagesComposesParIDs, &PassageCompose::ID),
        [](const Contexte&, const PassageCompose& p, DocumentEnFlux& sortie) { return sortie.Element(VuePassage(p)); });
    return true;
  }

  // Counts in bytes: the vector's reserved slots, filled or not, plus whatever the current passage
  // list reports. It is 0 until the sessions have been read.
  std::size_t Tenus() const override {
    std::size_t n = seances_ ? seances_->capacity() * sizeof(SeanceComposee) : 0;
    return passages_ ? n + passages_->Tenus() : n;
  }

 private:
  LecturesExport d_;
  std::string compteID_;
  std::optional<std::vector<SeanceComposee>> seances_{};
  std::size_t suivante_ = 0;
  std::unique_ptr<ObjetAutourDeListe> autour_{};
  std::unique_ptr<SectionListe<PassageCompose>> passages_{};
};

// A list read whole, as the document's key.
template <class Lire, class Vue>
EcrireCle enSection(Lire lire, Vue vue) {
  // lire and vue are captured by copy because the returned function runs after enSection has
  // ended. The result of lire goes to EcrireListe unopened, so a failed read is handled there.
  return [lire, vue](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
    return EcrireListe(doc, lire(ctx, compteID), vue);
  };
}

}  // namespace

json::object VueVideoExportee(const Video& v, const std::vector<Marqueur>& marqueurs,
                              const std::optional<Qualification>& qualification, const std::vector<Prof>& profs) {
  // Starts from the view video::Vue builds, so a key added to that view also appears in the
  // export.
  json::object vue = video::Vue(v);
  vue["marqueurs"] = MarqueursVues(marqueurs);
  vue["qualification"] = QualificationVue(qualification, profs);
  return vue;
}

json::object VueAnalyseExportee(const Analyse& a, const std::string& videoID) {
  json::array lanes;
  for (const auto& l : a.Lanes) { lanes.emplace_back(l); }
  // The analysis identifier goes out as stored, while the video's is encoded. The resultats key
  // holds a fixed sentence saying where to ask for the results, not the results themselves.
  return json::object{{"id", a.ID},
                      {"video_id", EncoderID(Domaine::Video, videoID)},
                      {"lanes", std::move(lanes)},
                      {"cree_le", TempsRFC3339(a.CreeLe)},
                      {"resultats", "à demander à /v0/analyses/{id} — la façade en est la source"}};
}

// Unlike SeanceEntrainementVue, an entry gives only its card's identifier, rank and result. No
// card has to be looked up, so an entry is kept even when its card is not at hand.
json::object VueSeanceDEntrainementExportee(const SeanceEntrainement& s, const std::vector<LotCarte>& lot) {
  json::array cartes;
  for (const LotCarte& c : lot) {
    cartes.push_back(json::object{
        {"carte_id", EncoderID(Domaine::Carte, c.CarteID)}, {"rang", c.Rang}, {"resultat", c.Resultat}});
  }
  return json::object{{"id", EncoderID(Domaine::Seance, s.ID)},
                      {"numero", s.Numero},
                      {"statut", s.Statut},
                      {"position", s.Position},
                      {"commence_le", TempsRFC3339(s.CommenceLe)},
                      {"lot", std::move(cartes)}};
}

// Most lists are read whole: their bounds keep each a few megabytes at most. The videos, the cards
// and one composed session's passages may each hold most of an account's text, and are read one
// page at a time; a video's markers, sheet and analyses come with its page.
std::vector<CleDocument> ClesExport(const LecturesExport& d) {
  return {
      {.Cle = "videos",
       .EnPages =
           [d](const std::string& compteID) {
             // The section lives on after this factory returns, so its callback takes its own copy
             // of d rather than a reference to the factory's.
             return std::make_unique<SectionListe<Video>>(
                 videosEnPages(d, compteID),
                 [d](const Contexte& ctx, const Video& v, DocumentEnFlux& doc) { return videoEcrite(d, ctx, v, doc); });
           }},
      // Video by video in the order of "videos", whose ids it reads again when its turn comes.
      {.Cle = "analyses",
       .EnPages =
           [d](const std::string& compteID) {
             return std::make_unique<SectionListe<Video>>(
                 videosEnPages(d, compteID),
                 [d](const Contexte& ctx, const Video& v, DocumentEnFlux& doc) {
                   return analysesEcrites(d, ctx, v, doc);
                 });
           }},
      {.Cle = "cartes",
       .EnPages =
           [d](const std::string& compteID) {
             // e names the store itself, so capturing it by reference stays valid after the
             // factory returns. compteID is the factory's parameter and has to be copied into the
             // callback.
             auto& e = d.Entrainements;
             return std::make_unique<SectionListe<Carte>>(
                 ListeEnPages<Carte>(
                     [&e, compteID](const Contexte& ctx, const BornePage& b) {
                       return e.DebutCartesDuCompte(ctx, compteID, b);
                     },
                     [&e](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
                       return e.CartesParIDs(ctx, ids, b);
                     },
                     &Carte::ID),
                 [](const Contexte&, const Carte& c, DocumentEnFlux& doc) { return doc.Element(CarteVue(c)); });
           }},
      {"entrainements",
       [d](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         return EcrireChacun(doc, d.Entrainements.EntrainementsDuCompte(ctx, compteID),
                             [&](const Entrainement& e) { return entrainementEcrit(d, ctx, e, doc); });
       }},
      {"playlists",
       [d](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         return EcrireChacun(doc, d.Playlists.PlaylistsDuCompte(ctx, compteID),
                             [&](const Playlist& p) -> std::expected<void, Erreur> {
                               // The tracks are read before the playlist's object is opened, so a
                               // failed read cannot leave that object half written.
                               auto pistes = d.Playlists.PistesDePlaylist(ctx, p.ID);
                               if (!pistes) { return std::unexpected(pistes.error()); }
                               return EcrireAvecListe(doc, VuePlaylist(p), "pistes", [&] {
                                 for (const Piste& piste : *pistes) {
                                   if (auto ecrite = doc.Element(VuePiste(piste)); !ecrite) { return ecrite; }
                                 }
                                 return std::expected<void, Erreur>();
                               });
                             });
       }},
      {.Cle = "seances_composees",
       .EnPages = [d](const std::string& compteID) { return std::make_unique<sectionSeancesComposees>(d, compteID); }},
      {"profs",
       [d](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         auto profs = d.Qualification.ProfsDuCompte(ctx, compteID);
         if (!profs) { return std::unexpected(profs.error()); }
         // One read brings the links of all the account's teachers, grouped by teacher identifier,
         // which avoids a read per teacher.
         auto liensProfs = d.Qualification.LiensDesProfsDuCompte(ctx, compteID);
         if (!liensProfs) { return std::unexpected(liensProfs.error()); }
         static const std::vector<LienProf> aucun;
         return EcrireListe(doc, profs, [&](const Prof& p) {
           // A teacher missing from the map has no links; aucun stands in for the list, so the
           // teacher is still written.
           auto liens = liensProfs->find(p.ID);
           return ProfVueAvecLiens(p, liens == liensProfs->end() ? aucun : liens->second);
         });
       }},
      {"lieux_nommes", enSection(
                           [d](const Contexte& ctx, const std::string& id) {
                             return d.Qualification.LieuxPersoDuCompte(ctx, id);
                           },
                           LieuPersoVue)},
      {"evenements", enSection(
                         [d](const Contexte& ctx, const std::string& id) {
                           return d.Qualification.EvenementsDuCompte(ctx, id);
                         },
                         EvenementVue)},
      {"etiquettes", enSection(
                         [d](const Contexte& ctx, const std::string& id) {
                           return d.Qualification.EtiquettesDuCompte(ctx, id);
                         },
                         [](const auto& e) { return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}}; })},
      {"reglages_de_lecture", enSection(
                                  [d](const Contexte& ctx, const std::string& id) {
                                    return d.Reglages.ReglagesExplicationsDuCompte(ctx, id);
                                  },
                                  ReglageVue)},
      {"usage_du_stockage",
       [d](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         // This key holds a single object rather than a list, hence Valeur instead of the list
         // writers. The error is returned before anything is written.
         auto usage = d.Usage.UsageStockage(ctx, compteID);
         if (!usage) { return std::unexpected(usage.error()); }
         doc.Valeur(json::object{{"fichiers", usage->Fichiers}, {"volume_octets", usage->VolumeOctets}});
         return {};
       }},
  };
}

}  // namespace solo
