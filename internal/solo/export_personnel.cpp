#include "internal/solo/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/document_par_cles.hpp"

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

// Each record through its view, in the order read.
template <class V, class F>
json::array enListe(const std::vector<V>& lus, F vue) {
  json::array l;
  for (const V& e : lus) { l.push_back(vue(e)); }
  return l;
}

// The same, as the document's key, one record's view at a time.
template <class V, class F>
void enSection(SortieDocument& doc, std::string_view cle, const std::vector<V>& lus, F vue) {
  doc.Liste(cle);
  for (const V& e : lus) { doc.Ajouter(cle, vue(e)); }
}

// The results stay with the analysis service; the export says where to ask for them.
json::object analyseVue(const Analyse& a, const std::string& videoID) {
  json::array lanes;
  for (const auto& l : a.Lanes) { lanes.emplace_back(l); }
  return json::object{{"id", a.ID},
                      {"video_id", EncoderID(Domaine::Video, videoID)},
                      {"lanes", std::move(lanes)},
                      {"cree_le", TempsRFC3339(a.CreeLe)},
                      {"resultats", "à demander à /v0/analyses/{id} — la façade en est la source"}};
}

std::expected<json::object, Erreur> videoVue(const LecturesExport& d, const Contexte& ctx, const Video& v) {
  auto marqueurs = d.Lecteur.MarqueursDeVideo(ctx, v.ID);
  if (!marqueurs) { return std::unexpected(marqueurs.error()); }
  auto qualif = d.Qualification.QualificationDeVideo(ctx, v.ID);
  if (!qualif) { return std::unexpected(qualif.error()); }
  auto profs = d.Qualification.ProfsDeVideo(ctx, v.ID);
  if (!profs) { return std::unexpected(profs.error()); }
  json::object vue = video::Vue(v);
  vue["marqueurs"] = MarqueursVues(*marqueurs);
  vue["qualification"] = QualificationVue(*qualif, *profs);
  return vue;
}

std::expected<void, Erreur> entrainementsVues(const LecturesExport& d, const Contexte& ctx,
                                              const std::string& compteID, SortieDocument& doc) {
  auto entrainements = d.Entrainements.EntrainementsDuCompte(ctx, compteID);
  if (!entrainements) { return std::unexpected(entrainements.error()); }
  doc.Liste("entrainements");
  for (const auto& e : *entrainements) {
    auto seances = d.Entrainements.SeancesDeLEntrainement(ctx, e.ID);
    if (!seances) { return std::unexpected(seances.error()); }
    json::array ls;
    for (const auto& se : *seances) {
      auto lot = d.Entrainements.LotDeSeance(ctx, se.ID);
      if (!lot) { return std::unexpected(lot.error()); }
      ls.push_back(json::object{{"id", EncoderID(Domaine::Seance, se.ID)},
                                {"numero", se.Numero},
                                {"statut", se.Statut},
                                {"position", se.Position},
                                {"commence_le", TempsRFC3339(se.CommenceLe)},
                                {"lot", enListe(*lot, [](const LotCarte& c) {
                                   return json::object{{"carte_id", EncoderID(Domaine::Carte, c.CarteID)},
                                                       {"rang", c.Rang},
                                                       {"resultat", c.Resultat}};
                                 })}});
    }
    json::object vue = EntrainementVue(e);
    vue["seances"] = std::move(ls);
    doc.Ajouter("entrainements", std::move(vue));
  }
  return {};
}

std::expected<void, Erreur> playlistsVues(const LecturesExport& d, const Contexte& ctx, const std::string& compteID,
                                          SortieDocument& doc) {
  auto playlists = d.Playlists.PlaylistsDuCompte(ctx, compteID);
  if (!playlists) { return std::unexpected(playlists.error()); }
  doc.Liste("playlists");
  for (const auto& p : *playlists) {
    auto pistes = d.Playlists.PistesDePlaylist(ctx, p.ID);
    if (!pistes) { return std::unexpected(pistes.error()); }
    json::object vue = VuePlaylist(p);
    vue["pistes"] = PistesVues(*pistes);
    doc.Ajouter("playlists", std::move(vue));
  }
  return {};
}

std::expected<void, Erreur> composeesVues(const LecturesExport& d, const Contexte& ctx, const std::string& compteID,
                                          SortieDocument& doc) {
  auto composees = d.Seances.SeancesComposeesDuCompte(ctx, compteID);
  if (!composees) { return std::unexpected(composees.error()); }
  doc.Liste("seances_composees");
  for (const auto& sc : *composees) {
    auto passages = d.Seances.PassagesDeSeanceComposee(ctx, sc.ID);
    if (!passages) { return std::unexpected(passages.error()); }
    json::object vue = VueSeance(sc);
    vue["passages"] = PassagesVues(*passages);
    doc.Ajouter("seances_composees", std::move(vue));
  }
  return {};
}

}  // namespace

std::expected<void, Erreur> ExporterVideos(const LecturesExport& d, const Contexte& ctx, const std::string& compteID,
                                           SortieDocument& doc) {
  auto videos = d.Videos.VideosDuCompte(ctx, compteID);
  if (!videos) { return std::unexpected(videos.error()); }
  doc.Liste("videos");
  doc.Liste("analyses");
  for (const auto& v : *videos) {
    auto vue = videoVue(d, ctx, v);
    if (!vue) { return std::unexpected(vue.error()); }
    doc.Ajouter("videos", std::move(*vue));
    auto analyses = d.Analyses.AnalysesDeVideo(ctx, v.ID);
    if (!analyses) { return std::unexpected(analyses.error()); }
    for (const auto& a : *analyses) { doc.Ajouter("analyses", analyseVue(a, v.ID)); }
  }
  return {};
}

std::expected<void, Erreur> ExporterPratique(const LecturesExport& d, const Contexte& ctx,
                                             const std::string& compteID, SortieDocument& doc) {
  auto cartes = d.Entrainements.CartesDuCompte(ctx, compteID);
  if (!cartes) { return std::unexpected(cartes.error()); }
  enSection(doc, "cartes", *cartes, CarteVue);
  auto entrainements = entrainementsVues(d, ctx, compteID, doc);
  if (!entrainements) { return std::unexpected(entrainements.error()); }
  auto playlists = playlistsVues(d, ctx, compteID, doc);
  if (!playlists) { return std::unexpected(playlists.error()); }
  auto composees = composeesVues(d, ctx, compteID, doc);
  if (!composees) { return std::unexpected(composees.error()); }
  return {};
}

std::expected<void, Erreur> ExporterCatalogue(const LecturesExport& d, const Contexte& ctx,
                                              const std::string& compteID, SortieDocument& doc) {
  auto profs = d.Qualification.ProfsDuCompte(ctx, compteID);
  if (!profs) { return std::unexpected(profs.error()); }
  auto liensProfs = d.Qualification.LiensDesProfsDuCompte(ctx, compteID);
  if (!liensProfs) { return std::unexpected(liensProfs.error()); }
  static const std::vector<LienProf> aucun;
  doc.Liste("profs");
  for (const Prof& p : *profs) {
    auto liens = liensProfs->find(p.ID);
    doc.Ajouter("profs", ProfVueAvecLiens(p, liens == liensProfs->end() ? aucun : liens->second));
  }
  auto lieux = d.Qualification.LieuxPersoDuCompte(ctx, compteID);
  if (!lieux) { return std::unexpected(lieux.error()); }
  enSection(doc, "lieux_nommes", *lieux, LieuPersoVue);
  auto evenements = d.Qualification.EvenementsDuCompte(ctx, compteID);
  if (!evenements) { return std::unexpected(evenements.error()); }
  enSection(doc, "evenements", *evenements, EvenementVue);
  auto etiquettes = d.Qualification.EtiquettesDuCompte(ctx, compteID);
  if (!etiquettes) { return std::unexpected(etiquettes.error()); }
  enSection(doc, "etiquettes", *etiquettes,
            [](const auto& e) { return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}}; });
  auto reglages = d.Reglages.ReglagesExplicationsDuCompte(ctx, compteID);
  if (!reglages) { return std::unexpected(reglages.error()); }
  enSection(doc, "reglages_de_lecture", *reglages, ReglageVue);
  auto usage = d.Usage.UsageStockage(ctx, compteID);
  if (!usage) { return std::unexpected(usage.error()); }
  doc.Poser("usage_du_stockage", json::object{{"fichiers", usage->Fichiers}, {"volume_octets", usage->VolumeOctets}});
  return {};
}

}  // namespace solo
