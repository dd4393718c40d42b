#include "racine/transverse/rgpd.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/coeur/annonces.hpp"
#include "internal/coeur/lieux.hpp"
#include "internal/coeur/sessions.hpp"
#include "internal/identite/non_inclus.hpp"
#include "internal/identite/profil_handlers.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/entrainements_vues.hpp"
#include "internal/solo/lecteur_handlers.hpp"
#include "internal/solo/playlists_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"
#include "internal/solo/seances_handlers.hpp"
#include "internal/video/video.hpp"
#include "outils/marque/marque.hpp"
#include "racine/auth.hpp"
#include "racine/cablage/comptes_pseudonymes.hpp"
#include "racine/depot/depot.hpp"
#include "racine/cablage/lecteur.hpp"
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

// The rows go first, in one transaction (or one hold of the memory lock); the stored objects only
// once the erasure is committed, so a failed erasure leaves the account and its videos whole. A
// removal that fails, or a store that is absent, leaves its key in the journal for the purge.
void handleSupprimerMonCompte(Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<suppressionCompteReq>(r);
  if (!req || req->Confirmation != ConfirmationSuppression) { return WriteErr(w, 400, kNonConfirmee); }
  const Contexte& ctx = r.Ctx();
  auto videos = s.depot->VideosDuCompte(ctx, c.ID);
  if (!videos) {
    Journal("suppression du compte {} : vidéos illisibles : {}", c.ID, videos.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  if (auto sup = s.depot->SupprimerCompte(ctx, c.ID); !sup) {
    Journal("suppression du compte {} impossible : {}", c.ID, sup.error().Message());
    return WriteErr(w, 500, "suppression impossible");
  }
  for (const solo::Video& v : *videos) {
    // The account is gone whatever happens here: a key that can be neither removed nor noted is
    // logged by the remover, and the other videos are still emptied.
    if (auto vide = viderDuMagasin(s, ctx, std::string(kOccasion), v); !vide) {
      Journal("⚠ suppression du compte {} : objets de la vidéo {} ni tous retirés ni notés : {}", c.ID, v.ID,
              vide.error().Message());
    }
  }
  s.effacerCookieSession(w);
  WriteVide(w, 204);
}

json::array actionsEnListe(const std::string& actions) {
  json::array l;
  std::size_t debut = 0;
  while (debut <= actions.size() && !actions.empty()) {
    const std::size_t fin = actions.find(',', debut);
    l.emplace_back(actions.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) { break; }
    debut = fin + 1;
  }
  return l;
}

// Each record through its view, in the order read.
template <class V, class F>
json::array enListe(const std::vector<V>& lus, F vue) {
  json::array l;
  for (const V& e : lus) { l.push_back(vue(e)); }
  return l;
}

// Stops the export at the first failed read: the error travels up, nothing partial is written.
#define LIRE(var, appel)                                              \
  auto var = (appel);                                                 \
  if (!var) { return std::unexpected(var.error()); }

std::expected<json::object, Erreur> documentExport(Serveur& s, const Contexte& ctx, const Compte& c) {
  Depot& d = *s.depot;
  comptesPseudonymes pseudos(d);
  const auto initiale = [&](const std::string& id) { return pseudos.InitialePublique(ctx, id); };
  json::object doc;
  doc["genere_le"] = TempsRFC3339(std::chrono::system_clock::now());
  doc["export_version"] = "2";
  doc["compte"] = compteVue(c);
  doc["filigrane_copies"] = marque::Filigrane(EncoderID(Domaine::Compte, c.ID));
  json::array nonInclus;
  for (std::string_view t : identite::TexteNonInclus) { nonInclus.emplace_back(t); }
  doc["non_inclus"] = std::move(nonInclus);

  LIRE(identites, d.IdentitesDuCompte(ctx, c.ID));
  json::array lIdentites;
  for (const auto& i : *identites) {
    lIdentites.push_back(json::object{{"fournisseur", i.Fournisseur},
                                      {"identifiant_externe", i.IdentifiantExterne},
                                      {"email_transmis", i.EmailTransmis}});
  }
  doc["identites"] = std::move(lIdentites);
  LIRE(profil, d.ProfilDuCompte(ctx, c.ID));
  doc["profil"] = *profil ? json::value(identite::VueProfil(*profil)) : json::value(nullptr);

  LIRE(videos, d.VideosDuCompte(ctx, c.ID));
  json::array lVideos, lAnalyses;
  for (const auto& v : *videos) {
    LIRE(marqueurs, d.MarqueursDeVideo(ctx, v.ID));
    LIRE(qualif, d.QualificationDeVideo(ctx, v.ID));
    LIRE(profs, d.ProfsDeVideo(ctx, v.ID));
    LIRE(analyses, d.AnalysesDeVideo(ctx, v.ID));
    json::object vue = video::Vue(v);
    vue["marqueurs"] = solo::MarqueursVues(*marqueurs);
    vue["qualification"] = solo::QualificationVue(*qualif, *profs);
    lVideos.push_back(std::move(vue));
    for (const auto& a : *analyses) {
      json::array lanes;
      for (const auto& l : a.Lanes) { lanes.emplace_back(l); }
      lAnalyses.push_back(json::object{{"id", a.ID},
                                       {"video_id", EncoderID(Domaine::Video, v.ID)},
                                       {"lanes", std::move(lanes)},
                                       {"cree_le", TempsRFC3339(a.CreeLe)},
                                       {"resultats", "à demander à /v0/analyses/{id} — la façade en est la source"}});
    }
  }
  doc["videos"] = std::move(lVideos);
  doc["analyses"] = std::move(lAnalyses);

  LIRE(liens, d.LiensDuCompte(ctx, c.ID));
  json::array lContacts;
  for (const auto& l : *liens) {
    const bool proposant = l.ProposantID == c.ID;
    lContacts.push_back(json::object{{"id", EncoderID(Domaine::Contact, l.ID)},
                                     {"statut", l.Statut},
                                     {"role", proposant ? "proposant" : "destinataire"},
                                     {"avec_initiale", initiale(proposant ? l.DestinataireID : l.ProposantID)},
                                     {"cree_le", TempsRFC3339(l.CreeLe)}});
  }
  doc["contacts"] = std::move(lContacts);
  const auto partageVue = [&](const social::Partage& p, std::string_view cle, const std::string& autre) {
    return json::object{{"id", EncoderID(Domaine::Partage, p.ID)},
                        {"video_id", EncoderID(Domaine::Video, p.VideoID)},
                        {"actions", actionsEnListe(p.Actions)},
                        {"statut", p.Statut},
                        {"cree_le", TempsRFC3339(p.CreeLe)},
                        {cle, initiale(autre)}};
  };
  LIRE(emis, d.PartagesEmisParLeCompte(ctx, c.ID));
  doc["partages_emis"] =
      enListe(*emis, [&](const auto& p) { return partageVue(p, "beneficiaire_initiale", p.BeneficiaireID); });
  LIRE(recus, d.PartagesRecus(ctx, c.ID));
  doc["partages_recus"] =
      enListe(*recus, [&](const auto& p) { return partageVue(p, "de_initiale", p.ProprietaireID); });

  LIRE(espaces, d.EspacesDuCompte(ctx, c.ID));
  json::array lEspaces;
  for (const auto& e : *espaces) {
    const bool anime = e.AnimateurID == c.ID;
    json::object vue = canal::EspaceVue(anime, e);
    LIRE(adhesion, static_cast<canal::DepotAdhesions&>(d).AdhesionDe(ctx, e.ID, c.ID));
    if (*adhesion) {
      vue["mon_role"] = (*adhesion)->Role;
      vue["mon_statut"] = (*adhesion)->Statut;
      vue["rejoint_le"] = TempsRFC3339((*adhesion)->RejointLe);
    }
    if (anime) {
      LIRE(invitations, d.InvitationsDeLEspace(ctx, e.ID));
      const auto maintenant = std::chrono::system_clock::now();
      json::array lInv;
      for (const auto& i : *invitations) {
        lInv.push_back(json::object{{"id", EncoderID(Domaine::InvitationEspace, i.ID)},
                                    {"jeton", i.Jeton},
                                    {"nom", i.Nom},
                                    {"prenom", i.Prenom},
                                    {"email", i.Email},
                                    {"etat", i.EtatEffectif(maintenant)},
                                    {"emise_le", TempsRFC3339(i.EmiseLe)},
                                    {"expire_le", TempsRFC3339(i.ExpireLe)}});
      }
      vue["invitations"] = std::move(lInv);
    }
    lEspaces.push_back(std::move(vue));
  }
  doc["espaces"] = std::move(lEspaces);
  // Neither the tokens nor their expiry leave the service.
  LIRE(liaisons, d.LiaisonsHelloAssoDuCompte(ctx, c.ID));
  json::array lLiaisons;
  for (const auto& l : *liaisons) {
    LIRE(projections, d.ProjectionsDeLaLiaison(ctx, l.ID));
    lLiaisons.push_back(json::object{
        {"id", EncoderID(Domaine::LiaisonHelloasso, l.ID)},
        {"organization_slug", l.OrganizationSlug},
        {"liee_le", TempsRFC3339(l.LieeLe)},
        {"projections", enListe(*projections, [](const canal::ProjectionBilletterie& p) {
           return json::object{
               {"form_slug", p.FormSlug}, {"tarif", p.Tarif}, {"espace_id", EncoderID(Domaine::Espace, p.EspaceID)}};
         })}});
  }
  doc["liaisons_helloasso"] = std::move(lLiaisons);

  LIRE(lieux, d.LieuxDuCompte(ctx, c.ID));
  doc["lieux_deposes"] = enListe(*lieux, coeur::VueLieu);
  LIRE(avis, d.AvisLieuDuCompte(ctx, c.ID));
  doc["lieux_confirmes"] = enListe(*avis, [](const auto& e) { return json::value(e); });
  LIRE(presences, d.PresencesDuCompte(ctx, c.ID));
  json::array lPresences;
  for (const auto& p : *presences) {
    lPresences.push_back(json::object{{"id", EncoderID(Domaine::Presence, p.ID)},
                                      {"lieu_id", EncoderID(Domaine::Lieu, p.LieuID)},
                                      {"debut", TempsRFC3339(p.Debut)},
                                      {"fin", TempsRFC3339(p.Fin)},
                                      {"cree_le", TempsRFC3339(p.CreeLe)}});
  }
  doc["presences"] = std::move(lPresences);

  LIRE(cartes, d.CartesDuCompte(ctx, c.ID));
  doc["cartes"] = enListe(*cartes, solo::CarteVue);
  LIRE(entrainements, d.EntrainementsDuCompte(ctx, c.ID));
  json::array lEntr;
  for (const auto& e : *entrainements) {
    LIRE(seances, d.SeancesDeLEntrainement(ctx, e.ID));
    json::array lSeances;
    for (const auto& se : *seances) {
      LIRE(lot, d.LotDeSeance(ctx, se.ID));
      json::array lLot;
      for (const auto& l : *lot) {
        lLot.push_back(json::object{{"carte_id", EncoderID(Domaine::Carte, l.CarteID)},
                                    {"rang", l.Rang},
                                    {"resultat", l.Resultat}});
      }
      lSeances.push_back(json::object{{"id", EncoderID(Domaine::Seance, se.ID)},
                                      {"numero", se.Numero},
                                      {"statut", se.Statut},
                                      {"position", se.Position},
                                      {"commence_le", TempsRFC3339(se.CommenceLe)},
                                      {"lot", std::move(lLot)}});
    }
    json::object vue = solo::EntrainementVue(e);
    vue["seances"] = std::move(lSeances);
    lEntr.push_back(std::move(vue));
  }
  doc["entrainements"] = std::move(lEntr);
  LIRE(playlists, d.PlaylistsDuCompte(ctx, c.ID));
  json::array lPlaylists;
  for (const auto& p : *playlists) {
    LIRE(pistes, d.PistesDePlaylist(ctx, p.ID));
    json::object vue = solo::VuePlaylist(p);
    vue["pistes"] = solo::PistesVues(*pistes);
    lPlaylists.push_back(std::move(vue));
  }
  doc["playlists"] = std::move(lPlaylists);
  LIRE(composees, d.SeancesComposeesDuCompte(ctx, c.ID));
  json::array lComposees;
  for (const auto& sc : *composees) {
    LIRE(passages, d.PassagesDeSeanceComposee(ctx, sc.ID));
    json::object vue = solo::VueSeance(sc);
    vue["passages"] = solo::PassagesVues(*passages);
    lComposees.push_back(std::move(vue));
  }
  doc["seances_composees"] = std::move(lComposees);
  const auto maintenant = std::chrono::system_clock::now();
  LIRE(annonces, d.AnnoncesDuCompte(ctx, c.ID));
  json::array lAnnonces;
  for (const auto& a : *annonces) {
    LIRE(creneaux, d.CreneauxDeLAnnonce(ctx, a.ID));
    json::object vue = coeur::AnnonceVueOrganisateur(*creneaux, maintenant, nullptr, a);
    vue["declaration_contexte"] = a.DeclarationContexte;
    vue["tiers_informes"] = a.TiersInformes;
    lAnnonces.push_back(coeur::EnOrdreDeCles(vue));
  }
  doc["annonces"] = std::move(lAnnonces);
  LIRE(candidatures, d.CandidaturesEmises(ctx, c.ID));
  doc["candidatures"] = enListe(*candidatures, [&](const coeur::Candidature& ca) {
    return coeur::CandidatureVueCandidat(maintenant, ca);
  });
  LIRE(sessions, d.SessionsEntrainementDuCompte(ctx, c.ID));
  json::array lSessions;
  for (const auto& se : *sessions) {
    LIRE(participation, d.ParticipationDe(ctx, se.ID, c.ID));
    json::object vue{{"id", EncoderID(Domaine::SessionEntrainement, se.ID)},
                     {"annonce_id", EncoderIDOuNil(Domaine::Annonce, se.AnnonceID)},
                     {"lieu_id", EncoderIDOuNil(Domaine::Lieu, se.LieuID)},
                     {"creneau", TempsRFC3339(se.Creneau)},
                     {"duree_min", se.DureeMin == 0 ? json::value(nullptr) : json::value(se.DureeMin)},
                     {"statut", se.Statut},
                     {"rejouee_de", EncoderIDOuNil(Domaine::SessionEntrainement, se.RejoueeDe)},
                     {"cree_le", TempsRFC3339(se.CreeLe)}};
    if (*participation) {
      vue["ma_participation"] = (*participation)->Statut;
      vue["confirmee_le"] = (*participation)->ConfirmeeLe ? json::value(TempsRFC3339(*(*participation)->ConfirmeeLe))
                                                          : json::value(nullptr);
    }
    lSessions.push_back(std::move(vue));
  }
  doc["sessions_entrainement"] = std::move(lSessions);

  LIRE(profs, d.ProfsDuCompte(ctx, c.ID));
  LIRE(liensProfs, d.LiensDesProfsDuCompte(ctx, c.ID));
  doc["profs"] = solo::ProfsVuesAvecLiens(*profs, *liensProfs);
  LIRE(lieuxPerso, d.LieuxPersoDuCompte(ctx, c.ID));
  doc["lieux_nommes"] = enListe(*lieuxPerso, solo::LieuPersoVue);
  LIRE(evenements, d.EvenementsDuCompte(ctx, c.ID));
  doc["evenements"] = enListe(*evenements, solo::EvenementVue);
  LIRE(etiquettes, d.EtiquettesDuCompte(ctx, c.ID));
  doc["etiquettes"] =
      enListe(*etiquettes, [](const auto& e) { return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}}; });
  LIRE(reglages, d.ReglagesExplicationsDuCompte(ctx, c.ID));
  doc["reglages_de_lecture"] = enListe(*reglages, solo::ReglageVue);
  LIRE(usage, d.UsageStockage(ctx, c.ID));
  doc["usage_du_stockage"] = json::object{{"fichiers", usage->Fichiers}, {"volume_octets", usage->VolumeOctets}};
  return doc;
}

#undef LIRE

// The sections are filled in reading order; the file, like every answer built as a map, goes out
// with the keys of each object in byte order.
void trierPartout(json::value& v) {
  if (auto* o = v.if_object()) {
    TrierCles(*o);
    for (auto& kv : *o) { trierPartout(kv.value()); }
  } else if (auto* a = v.if_array()) {
    for (auto& e : *a) { trierPartout(e); }
  }
}

// Every section reads one state of the store: a write committed meanwhile shows in none or all.
void handleExporterMesDonnees(Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  std::expected<json::object, Erreur> doc;
  auto lu = s.depot->LireEnInstantane(r.Ctx(), [&](const Contexte& ctx) -> std::expected<void, Erreur> {
    doc = documentExport(s, ctx, c);
    if (!doc) { return std::unexpected(doc.error()); }
    return {};
  });
  if (!lu) {
    Journal("export du compte {} impossible : {}", c.ID, lu.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  json::value fichier(std::move(*doc));
  trierPartout(fichier);
  w.DefinirEnTete("Content-Disposition", "attachment; filename=\"velkor-export.json\"");
  WriteJSON(w, 200, fichier);
}

}  // namespace

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s) {
  mux.Handle("GET /v0/auth/moi/export",
             s.Session([&s](Reponse& w, const Requete& r, const Compte& c) { handleExporterMesDonnees(s, w, r, c); }));
  mux.Handle("DELETE /v0/auth/moi",
             s.Session([&s](Reponse& w, const Requete& r, const Compte& c) { handleSupprimerMonCompte(s, w, r, c); }),
             OptionsRoute{.CorpsMax = 1 << 20});
}
