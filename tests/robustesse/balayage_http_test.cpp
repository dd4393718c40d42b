// Every registered route, walked from the route table itself, fed bad input over real sockets on
// both roots, signed in as a verified member and as an administrator: wrong JSON types, numbers
// too large or negative, invalid UTF-8, malformed and foreign identifiers, missing, empty and
// oversized bodies. No answer may be a 5xx the routes do not document, and a refused request must
// leave what the account can read exactly as it was. A route added to the table is swept with no
// change here; a request record with new keys gets them added to kCles.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/identite/porte_locale.hpp"
#include "internal/mesures/depot_memoire.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/routes.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;

// The 5xx answers the routes are documented to give in this deployment, and why.
const std::map<std::string, int, std::less<>> kCinqCentsDocumentes = {
    // Google sign-in is not armed here: its two routes answer 501 by design.
    {"GET /v0/auth/google", 501},
    {"GET /v0/auth/google/callback", 501},
    // Nor is the analysis job service: asking for or reading a job answers 501.
    {"POST /v0/videos/{id}/analyses", 501},
    {"GET /v0/analyses/{id}", 501},
    {"POST /v0/admin/videos/{id}/analyse/demander", 501},
    // A family that names no dance fails the promotion's write, by design.
    {"POST /v0/admin/danses/promouvoir", 500},
    // Nor is the geocoder: its catch-up answers 501.
    {"POST /v0/admin/lieux/{id}/geocoder", 501},
    // The test's server has no pool to ping: the readiness probe answers 503 "base non connectée".
    {"GET /readyz", 503},
};

// Keys of the request records the handlers decode; keys read in the answers are added at run time.
const std::vector<std::string> kCles = {"email",
                                        "mot_de_passe",
                                        "prenom",
                                        "attestation_18",
                                        "conditions_version",
                                        "titre",
                                        "source",
                                        "reference_externe",
                                        "duree_s",
                                        "marqueurs",
                                        "t",
                                        "libelle",
                                        "message",
                                        "danse",
                                        "danses",
                                        "niveau",
                                        "role_danse",
                                        "zones",
                                        "materiel",
                                        "taille_cm",
                                        "presentation",
                                        "ville",
                                        "quartier",
                                        "adresse",
                                        "notes",
                                        "tags",
                                        "largeur_px",
                                        "hauteur_px",
                                        "date_prise_saisie",
                                        "date_prise_source",
                                        "date_prise_deduite",
                                        "confirmer_suppression_video",
                                        "accepte",
                                        "a",
                                        "b",
                                        "label",
                                        "difficulte",
                                        "visibilite_regionale",
                                        "genre",
                                        "age",
                                        "type",
                                        "taille",
                                        "type_contenu",
                                        "taille_octets",
                                        "ref_locale",
                                        "motif",
                                        "version",
                                        "mesures",
                                        "nom",
                                        "seance",
                                        "faits",
                                        "beneficiaire_email",
                                        "actions",
                                        "commentaire",
                                        "etat",
                                        "valeur",
                                        "famille",
                                        "de",
                                        "terme",
                                        "saison",
                                        "code",
                                        "invitation",
                                        "invitations",
                                        "video_ref",
                                        "cartes",
                                        "boite",
                                        "statut",
                                        "nb_revisions",
                                        "taille_lot",
                                        "strategie",
                                        "ratio_revision",
                                        "carte_id",
                                        "resultat",
                                        "ambiance",
                                        "pistes",
                                        "reference",
                                        "playlist_id",
                                        "passages",
                                        "video_titre",
                                        "t_debut",
                                        "t_fin",
                                        "en_ligne",
                                        "intention",
                                        "curseur",
                                        "derniere_seance_le",
                                        "zone_id",
                                        "latitude",
                                        "longitude",
                                        "adresse_exacte",
                                        "surface",
                                        "sol",
                                        "miroir",
                                        "sono",
                                        "couvert",
                                        "debut",
                                        "fin",
                                        "creneau",
                                        "duree_min",
                                        "lieu_id"};

// Values of the wrong type for almost any field, and numbers no field can hold.
const std::vector<std::string> kValeurs = {
    "-1", "-9223372036854775809", "18446744073709551616", "1e308", "1e400", "0.5", "true", "\"texte\"",
    "\"\\u0000\"", "[]", "{}", "[[[[[[[[[[]]]]]]]]]]", "\"2262-04-12T00:00:00Z\"",
    "\"" + std::string(4000, 'x') + "\""};

struct Appelant {
  std::string nom{};
  Compte compte{};
  std::string video{};  // one of its own videos
  std::unique_ptr<soutien::Navigateur> nav{};
};

class Balayage : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.adminEmails = {"admin@exemple.fr"};
    // The sweep does not test the derivation: a cheap one keeps sign-ups fast.
    s.argon = std::make_shared<identite::Derivations>(
        0, [](std::string_view, std::string_view, const identite::ParametresArgon& p) {
          return std::expected<std::string, Erreur>(std::string(p.LongueurCle, 'k'));
        });
    auto magasin = std::make_unique<magasinMemoire>("http://127.0.0.1:1/magasin-memoire");
    s.magasinServi = magasin.get();
    s.stockage = std::move(magasin);
    s.mesures = mesures_.get();
    racine_ = routes(s, mux);
    http = std::make_unique<soutien::ServeurDeTest>(racine_);
    membre = NouvelAppelant("membre", "membre@exemple.fr", true);
    admin = NouvelAppelant("admin", "admin@exemple.fr", false);
  }

  Appelant NouvelAppelant(std::string nom, std::string email, bool telephone) {
    Appelant a;
    a.nom = std::move(nom);
    a.compte = Creer(std::move(email), "Ana", true);
    if (telephone) { EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, a.compte.ID)); }
    EXPECT_TRUE(depot->AccepterConditions(ctx, a.compte.ID, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    video::Video v;
    v.CompteID = a.compte.ID;
    v.Titre = "cours de " + a.nom;
    v.Source = "fichier";
    a.video = depot->CreerVideo(ctx, v).value().ID;
    a.nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(a.compte.ID));
    return a;
  }

  // The caller's own identifier for the wildcard after this literal segment, from the registry's
  // collection names; a well-formed identifier of nothing for other domains.
  static std::string Propre(const Appelant& a, std::string_view collection) {
    for (const DomaineDeclare& d : RegistreDomaines) {
      for (std::string_view c : d.Collections) {
        if (c.empty() || c != collection) { continue; }
        if (d.Nom == "video") { return EncoderID(Domaine::Video, a.video); }
        if (d.Nom == "compte") { return EncoderID(Domaine::Compte, a.compte.ID); }
        return EncoderID(Domaine::Libre(d.Nom), "0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d");
      }
    }
    return "u/0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d/travail";
  }

  // The path of a pattern with each wildcard given by `remplir(literal before it)`.
  template <class F>
  static std::string Chemin(std::string_view motif, F&& remplir) {
    std::string chemin;
    std::string_view precedent;
    std::size_t debut = 0;
    while (debut < motif.size()) {
      auto fin = motif.find('/', debut);
      std::string_view seg = motif.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
      if (seg.starts_with('{') && seg != "{$}") {
        chemin += remplir(precedent);
      } else if (seg != "{$}") {
        chemin += seg;
        precedent = seg;
      }
      if (fin == std::string_view::npos) { break; }
      chemin += '/';
      debut = fin + 1;
    }
    return chemin;
  }

  // What the account can read: every GET route of the table with its own identifiers, through the
  // router in process (fast enough to take after each refused request).
  std::map<std::string, std::string> Lecture(const Appelant& a) {
    std::map<std::string, std::string> vue;
    for (const std::string& motif : mux.Motifs()) {
      if (!motif.starts_with("GET /v0/") || motif.starts_with("GET /v0/auth/google")) { continue; }
      // The export carries the time it was made: its other sections are the other routes' reads.
      if (motif == "GET /v0/auth/moi/export") { continue; }
      const std::string chemin = Chemin(motif.substr(4), [&](std::string_view c) { return Propre(a, c); });
      Requete r;
      r.Methode = "GET";
      r.Cible = r.CheminBrut = r.Chemin = chemin;
      r.EnTetesRecus = {{"Host", "127.0.0.1"}, {"Cookie", "velkor_session=" + a.nav->Jeton()}};
      Reponse w;
      racine_(w, r);
      vue[motif] = std::to_string(w.Statut()) + " " + w.Corps();
    }
    return vue;
  }

  // Keys named in what the account reads: views and request records share most of their names.
  static void ClesLues(const json::value& v, std::set<std::string>& cles) {
    if (v.is_object()) {
      for (const auto& [k, x] : v.as_object()) {
        cles.emplace(k);
        ClesLues(x, cles);
      }
    } else if (v.is_array()) {
      for (const auto& x : v.as_array()) { ClesLues(x, cles); }
    }
  }

  std::vector<std::string> Corps(const std::map<std::string, std::string>& vue) {
    std::set<std::string> cles(kCles.begin(), kCles.end());
    for (const auto& [motif, texte] : vue) {
      boost::system::error_code ec;
      json::value v = json::parse(std::string_view(texte).substr(texte.find(' ') + 1), ec);
      if (!ec) { ClesLues(v, cles); }
    }
    std::vector<std::string> corps = {"", "{}", "null", "[]", "\"texte\"", "0", "{", "{\"titre\":", "}{",
                                      "\xff\xfe", "{\"titre\":\"\xc3\x28\"}", "{\"email\":\"a\xed\xa0\x80\"}"};
    for (const std::string& valeur : kValeurs) {
      std::string o = "{";
      for (const std::string& k : cles) {
        o += (o.size() > 1 ? "," : "") + json::serialize(json::string(k)) + ":" + valeur;
      }
      corps.push_back(o + "}");
      corps.push_back("[" + o + "}]");
    }
    // Invalid UTF-8 in every text field.
    std::string o = "{";
    for (const std::string& k : cles) {
      o += (o.size() > 1 ? "," : "") + json::serialize(json::string(k)) + ":\"\xf8\x88\x80\x80\x80\"";
    }
    corps.push_back(o + "}");
    return corps;
  }

  void Balayer(Appelant& a, Appelant& autre);

  std::unique_ptr<mesures::Depot> mesures_ = mesures::NewDepotMemoire();
  Handler racine_{};
  Appelant membre{}, admin{};
};

void Balayage::Balayer(Appelant& a, Appelant& autre) {
  std::map<std::string, std::string> avant = Lecture(a);
  const std::vector<std::string> corps = Corps(avant);
  // Malformed identifiers, another domain's, another account's video, text no path should carry.
  const std::vector<std::string> mauvaisIDs = {
      "vid_pas-un-uuid", "prof_0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d", "0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d",
      "vid_0B9E3A52-6F1C-4C2E-9D7A-3E5F1A2B4C6DXX", "%FF%FE%00", "%C3%28", std::string(4000, 'a'), "-1",
      "99999999999999999999999", EncoderID(Domaine::Video, autre.video)};
  int requetes = 0;

  for (const std::string& motif : mux.Motifs()) {
    const auto espace = motif.find(' ');
    if (espace == std::string::npos || motif[0] == '/') { continue; }  // subtrees answer every method alike
    const std::string methode = motif.substr(0, espace);
    const std::string gabarit = motif.substr(espace + 1);
    const bool lecture = methode == "GET" || methode == "HEAD";
    const bool avecJoker = gabarit.find('{') != std::string::npos;

    struct Essai {
      std::string chemin{}, corps{};
      soutien::EnTetesHTTP entetes{};
    };
    std::vector<Essai> essais;
    const std::string propre = Chemin(gabarit, [&](std::string_view c) { return Propre(a, c); });
    // A deletion with the caller's own identifiers would succeed whatever the body: only its
    // identifiers are swept.
    if (methode != "DELETE" || !avecJoker) {
      for (const std::string& c : corps) { essais.push_back({propre, c}); }
      essais.push_back({propre + "?limite=-1&curseur=%FF&offset=99999999999999999999&q=%00", "{}"});
      // The same bad values, readable as text: the table lets them through, so the route reads them.
      essais.push_back({propre + "?limite=-1&curseur=illisible&offset=99999999999999999999&q=%25%5C", "{}"});
      // Announced larger than any route takes: refused before a byte of it is read.
      essais.push_back({propre, "", {{"Content-Length", "2000000000"}}});
    }
    if (avecJoker) {
      for (const std::string& id : mauvaisIDs) {
        essais.push_back({Chemin(gabarit, [&](std::string_view) { return id; }), lecture ? "" : "{}"});
      }
    }

    for (const Essai& e : essais) {
      ++requetes;
      ReponseHTTP r = a.nav->Envoyer(methode, e.chemin, e.corps, e.entetes);
      const std::string ou = a.nom + " " + methode + " " + e.chemin.substr(0, 120) + " corps " + e.corps.substr(0, 80);
      ASSERT_NE(r.Statut, 0) << ou;
      if (r.Statut >= 500) {
        auto doc = kCinqCentsDocumentes.find(motif);
        EXPECT_TRUE(doc != kCinqCentsDocumentes.end() && doc->second == r.Statut)
            << ou << " : " << r.Statut << " " << r.Corps;
      }
      // Every refusal from a route is in the error shape.
      if (r.Statut >= 400 && r.EnTete("Content-Type").starts_with("application/json")) {
        boost::system::error_code ec;
        json::value v = json::parse(r.Corps, ec);
        EXPECT_TRUE(!ec && v.is_object() && v.as_object().contains("error")) << ou << " : " << r.Corps;
      }
      if (r.Statut >= 200 && r.Statut < 300) {
        // Accepted: the state may change; what follows is compared with the new state. A sign-out
        // ends the caller's session: a new one keeps the rest of the sweep signed in.
        if (!lecture) {
          if (Lecture(a)["GET /v0/auth/moi"].starts_with("401")) {
            a.nav->PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, a.compte.ID));
          }
          avant = Lecture(a);
        }
        continue;
      }
      if (lecture) { continue; }
      auto apres = Lecture(a);
      for (const auto& [m, texte] : avant) {
        EXPECT_EQ(apres[m], texte) << "after " << ou << " (" << r.Statut << "), " << m << " reads otherwise";
      }
      if (HasFailure()) { return; }
    }
    if (lecture) {
      auto apres = Lecture(a);
      EXPECT_EQ(apres, avant) << "after the reads of " << motif;
    }
  }
  EXPECT_GT(requetes, 100);
}

TEST_P(Balayage, UnMembreVerifie) {
  CaptureJournal journal;  // the refusals log their causes: kept off the test's output
  Balayer(membre, admin);
}

TEST_P(Balayage, UnAdministrateur) {
  CaptureJournal journal;
  Balayer(admin, membre);
}

INSTANTIATE_TEST_SUITE_P(Racines, Balayage,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
