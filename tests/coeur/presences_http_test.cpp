// The presence routes: only at public places, slots of at most a day that have not ended, listed
// while they last with the declarer's initial, revoked only by their author.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/coeur/presences.hpp"
#include "internal/socle/identifiants.hpp"
#include "tests/coeur/coeur_http.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::texte;
using Instant = std::chrono::system_clock::time_point;

// Two browsers are signed in, one per account, so a test can act as the declarer or as someone
// else. The tests also reach the store directly, to check what a request wrote or to set up slots
// the route would refuse, such as one already over.
class PresencesHTTP : public coeur_http::CoeurHTTP {
 protected:
  void SetUp() override {
    CoeurHTTP::SetUp();
    // A failed assertion in the base SetUp does not stop this one, hence the check before the
    // fixture is used.
    if (HasFatalFailure()) { return; }
    Lancer(false);
    ana = Membre("ana@exemple.fr", "Ana");
    bea = Membre("bea@exemple.fr", "Béa");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<soutien::Navigateur>(ConnecterDirectement(bea.ID));
    // The place needs its creator's identifier, so it comes after the accounts.
    quai = lieu("public");
  }
  coeur::Lieu lieu(const std::string& type) {
    // The place is written straight to the store, so these tests do not depend on the route that
    // creates places.
    return depot->CreerLieu(ctx, {.CreateurID = ana.ID, .Type = type, .Nom = "Quai", .Quartier = "Vaise"}).value();
  }
  static std::string chemin(const coeur::Lieu& l) {
    return "/v0/lieux/" + EncoderID(Domaine::Lieu, l.ID) + "/presences";
  }
  static std::string creneau(Instant debut, Instant fin) {
    return texte(json::object{{"debut", TempsRFC3339(debut)}, {"fin", TempsRFC3339(fin)}});
  }
  // Whole seconds, so that what is sent is what both stores keep.
  static Instant maintenant() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

  Compte ana{}, bea{};
  std::unique_ptr<soutien::Navigateur> nav{}, navBea{};
  coeur::Lieu quai{};
};

TEST_P(PresencesHTTP, SeulUnLieuPublicPrendDesPresences) {
  const std::string refus = erreur(
      "« je serai là » n'existe que sur un lieu public — jamais un domicile, jamais un studio qu'on n'a pas réservé");
  for (const char* type : {"studio", "domicile"}) {
    // The place is judged before the body, which is not even valid here.
    auto r = nav->Envoyer("POST", chemin(lieu(type)), "pas du json");
    EXPECT_EQ(r.Statut, 400) << type;
    EXPECT_EQ(r.Corps, refus) << type;
  }
  // The first two carry the identifier of a place that does exist, once under the zone prefix and
  // once with no prefix; the third is well formed but names no place. All three get the same 404,
  // for reading as well as for declaring.
  for (const std::string& id :
       {EncoderID(Domaine::Zone, quai.ID), quai.ID, std::string("lieu_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b")}) {
    for (const char* methode : {"POST", "GET"}) {
      auto r = nav->Envoyer(methode, "/v0/lieux/" + id + "/presences", "{}");
      EXPECT_EQ(r.Statut, 404) << methode << " " << id;
      EXPECT_EQ(r.Corps, erreur("lieu introuvable"));
    }
  }
}

TEST_P(PresencesHTTP, UnCreneauEstRefuseOuAccepteSelonSesBornes) {
  // The instant is read once so that the bounds of a slot keep their exact distance from each
  // other, whatever time the requests take.
  const Instant t = maintenant();
  const std::string requis = erreur("un créneau est requis : debut et fin (dates ISO)");
  const std::string ordre = erreur("la fin du créneau doit suivre son début");
  const std::string passe = erreur("ce créneau est déjà passé — une présence s'annonce pour l'à-venir");
  const std::string long_ = erreur("un créneau de présence tient dans la journée (24 h au maximum)");
  struct Cas {
    std::string corps;
    int statut;
    std::string attendu;  // for the 400s
  };
  // A missing or unreadable date, the 1970 epoch and year 1 all count as no date. Then come the
  // bounds: an end equal to the start is refused, and so is an end one second ago. From t + 1h to
  // t + 25h is exactly 24 hours and passes, one minute more does not. A slot begun an hour ago
  // passes because its end is still ahead.
  const std::vector<Cas> cas{
      {"pas du json", 400, requis},
      {R"({"debut": ")" + TempsRFC3339(t + 1h) + R"("})", 400, requis},
      {R"({"debut": "demain 20h", "fin": ")" + TempsRFC3339(t + 2h) + R"("})", 400, requis},
      {R"({"debut": "1970-01-01T00:00:00Z", "fin": ")" + TempsRFC3339(t + 2h) + R"("})", 400, requis},
      {R"({"debut": "0001-01-01T00:00:00Z", "fin": ")" + TempsRFC3339(t + 2h) + R"("})", 400, requis},
      {R"({"debut": ")" + TempsRFC3339(t + 1h) + R"(", "fin": "0001-01-01T00:00:00Z"})", 400, requis},
      {creneau(t + 1h, t + 1h), 400, ordre},
      {creneau(t + 2h, t + 1h), 400, ordre},
      {creneau(t - 2h, t - 1s), 400, passe},
      {creneau(t + 1h, t + 25h + 1min), 400, long_},
      {creneau(t + 1h, t + 25h), 201, ""},
      {creneau(t - 1h, t + 1h), 201, ""},
  };
  for (const Cas& c : cas) {
    auto r = nav->Envoyer("POST", chemin(quai), c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    if (c.statut == 400) { EXPECT_EQ(r.Corps, c.attendu) << c.corps; }
  }
  // Only the two accepted slots were stored; a refusal writes nothing.
  EXPECT_EQ(depot->PresencesDuCompte(ctx, ana.ID).value().size(), 2u);
}

TEST_P(PresencesHTTP, UneDeclarationSeMontreEnUTCAvecLInitiale) {
  // 20:00 at +02:00 is 18:00 UTC.
  const auto demain = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::days(2);
  // The first ten characters of the timestamp are its date, YYYY-MM-DD.
  const std::string jour = TempsRFC3339(demain).substr(0, 10);
  auto r = nav->Envoyer("POST", chemin(quai),
                        R"({"debut": ")" + jour + R"(T20:00:00+02:00", "fin": ")" + jour + R"(T22:30:00.5+02:00"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  auto ps = depot->PresencesDuCompte(ctx, ana.ID).value();
  ASSERT_EQ(ps.size(), 1u);
  // The half second must survive the conversion, written as .5 with no padding: 22:30:00.5 at
  // +02:00 becomes 20:30:00.5Z. The whole body is compared, so an extra or missing key fails too.
  const json::object vue{{"compte_id", EncoderID(Domaine::Compte, ana.ID)},
                         {"debut", jour + "T18:00:00Z"},
                         {"fin", jour + "T20:30:00.5Z"},
                         {"id", EncoderID(Domaine::Presence, ps[0].ID)},
                         {"initiale", "Ana"},
                         {"lieu_id", EncoderID(Domaine::Lieu, quai.ID)}};
  EXPECT_EQ(r.Corps, texte(vue));
}

TEST_P(PresencesHTTP, LaListeNeMontreQueCeQuiNEstPasFini) {
  const Instant t = maintenant();
  // Béa's later slot is declared first, so the list cannot pass by keeping the order of
  // declaration.
  ASSERT_EQ(navBea->Envoyer("POST", chemin(quai), creneau(t + 3h, t + 4h)).Statut, 201);
  ASSERT_EQ(nav->Envoyer("POST", chemin(quai), creneau(t - 1h, t + 1h)).Statut, 201);
  // Already over: stored, never listed for the place.
  ASSERT_TRUE(depot->CreerPresence(ctx, {.LieuID = quai.ID, .CompteID = ana.ID, .Debut = t - 3h, .Fin = t - 2h}));
  // An account whose initial cannot be read still shows, with an empty initial.
  Compte cyd = Membre("cyd@exemple.fr", "");
  ASSERT_TRUE(depot->CreerPresence(ctx, {.LieuID = quai.ID, .CompteID = cyd.ID, .Debut = t + 5h, .Fin = t + 6h}));

  auto r = navBea->Envoyer("GET", chemin(quai));
  ASSERT_EQ(r.Statut, 200);
  auto o = Objet(r);
  // Four presences are stored at this place and three are counted: the total leaves out the
  // finished one, like the list itself.
  EXPECT_EQ(o["total"], 3);
  const auto& liste = o["presences"].as_array();
  ASSERT_EQ(liste.size(), 3u);
  std::vector<std::string> initiales;
  for (const auto& p : liste) { initiales.emplace_back(p.as_object().at("initiale").as_string()); }
  // The order is by start: Ana at t - 1h, Béa at t + 3h, then the account without a name at t +
  // 5h. Ana's slot has begun but still shows, as it has not ended.
  EXPECT_EQ(initiales, (std::vector<std::string>{"Ana", "Béa", ""}));
  EXPECT_EQ(liste[0].as_object().at("debut"), json::value(TempsRFC3339(t - 1h)));

  // Other places have none.
  auto vide = navBea->Envoyer("GET", chemin(lieu("domicile")));
  // With nothing to show, the list is an empty array rather than null, and the body ends with a
  // newline.
  EXPECT_EQ(vide.Corps, R"({"presences":[],"total":0})"
                        "\n");
}

TEST_P(PresencesHTTP, SeuleSonAuteurRevoqueUnePresence) {
  const Instant t = maintenant();
  auto r = nav->Envoyer("POST", chemin(quai), creneau(t + 1h, t + 2h));
  ASSERT_EQ(r.Statut, 201);
  const std::string id = std::string(Objet(r)["id"].as_string());
  const std::string introuvable = erreur("présence introuvable");

  auto autre = navBea->Envoyer("DELETE", "/v0/presences/" + id);
  // Someone else's presence gets the same status and text as an unknown one, so the answer does
  // not reveal that it exists.
  EXPECT_EQ(autre.Statut, 404);
  EXPECT_EQ(autre.Corps, introuvable);
  EXPECT_EQ(depot->PresencesDuCompte(ctx, ana.ID).value().size(), 1u);

  // A place identifier has the wrong prefix, while the second is this very presence without its
  // prefix. Its author sends both, so only their form can be the reason for the 404.
  for (const std::string& faux_ : {EncoderID(Domaine::Lieu, quai.ID), DecoderID(Domaine::Presence, id).value()}) {
    auto x = nav->Envoyer("DELETE", "/v0/presences/" + faux_);
    EXPECT_EQ(x.Statut, 404) << faux_;
    EXPECT_EQ(x.Corps, introuvable);
  }

  auto ok = nav->Envoyer("DELETE", "/v0/presences/" + id);
  EXPECT_EQ(ok.Statut, 200);
  EXPECT_EQ(ok.Corps, texte(json::object{{"id", id}, {"statut", "annulee"}}));
  // Revoking is not repeatable: the second call finds nothing, and the place's list is empty
  // again.
  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/presences/" + id).Statut, 404);
  EXPECT_EQ(Objet(navBea->Envoyer("GET", chemin(quai)))["total"], 0);

  // A presence already over can be revoked too.
  auto passee = depot->CreerPresence(ctx, {.LieuID = quai.ID, .CompteID = ana.ID, .Debut = t - 3h, .Fin = t - 2h});
  // The finished slot is written through the store, since the route refuses to declare one.
  ASSERT_TRUE(passee);
  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/presences/" + EncoderID(Domaine::Presence, passee->ID)).Statut, 200);
}

// Each test runs once per configured root, and the root's own name labels the run in the results.
INSTANTIATE_TEST_SUITE_P(Racines, PresencesHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
