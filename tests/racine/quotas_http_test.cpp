// The bounds on what one account writes, through the whole route table on both roots: each bound
// reached, the next write answers 429 with a JSON error and Retry-After, and nothing is stored; a
// write refused for its own reason is not counted; another account keeps its own count.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/coeur/lieux_handlers.hpp"
#include "internal/mesures/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"
#include "tests/coeur/coeur_http.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::texte;
using soutien::ReponseHTTP;
using Instant = std::chrono::system_clock::time_point;

// The measurements' store, counting the batches it keeps.
struct mesuresQuiComptent final : mesures::Depot {
  std::expected<void, Erreur> Enregistrer(const Contexte& ctx, const std::string& compteID,
                                          const std::vector<mesures::Mesure>& lot, mesures::Instant recueLe) override {
    ++lots;
    mesures += lot.size();
    return dessous->Enregistrer(ctx, compteID, lot, recueLe);
  }
  std::expected<std::int64_t, Erreur> Purger(const Contexte& ctx, mesures::Instant limite) override {
    return dessous->Purger(ctx, limite);
  }
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte& ctx, const std::string& compteID) override {
    return dessous->OublierCompte(ctx, compteID);
  }
  std::unique_ptr<mesures::Depot> dessous = mesures::NewDepotMemoire();
  std::atomic<int> lots{0};
  std::atomic<std::size_t> mesures{0};
};

class QuotasHTTP : public coeur_http::CoeurHTTP {
 protected:
  void SetUp() override {
    CoeurHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.mesures = &mesuresRecues;
    Lancer(false);
    ana = Membre("ana@exemple.fr", "Ana");
    bea = Membre("bea@exemple.fr", "Béa");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<soutien::Navigateur>(ConnecterDirectement(bea.ID));
  }
  // The refusal: 429, the JSON error, and a delay within the window.
  static void Refuse(const ReponseHTTP& r, std::string_view message, std::chrono::seconds fenetre,
                     const std::string& cas) {
    EXPECT_EQ(r.Statut, 429) << cas << " " << r.Corps;
    EXPECT_EQ(r.Corps, erreur(message)) << cas;
    const std::string delai = r.EnTete("Retry-After");
    ASSERT_FALSE(delai.empty()) << cas;
    EXPECT_GE(std::stoll(delai), 1) << cas;
    EXPECT_LE(std::stoll(delai), fenetre.count()) << cas;
  }
  std::size_t LieuxDe(const std::string& compte) {
    std::size_t n = 0;
    EXPECT_TRUE(depot->ParcourirReferentiel(ctx, std::nullopt, [&](const coeur::LieuSitue& l) {
      n += l.CreateurID == compte;
    }));
    return n;
  }
  std::size_t ZonesDe(const std::string& compte) {
    std::size_t n = 0;
    const std::vector<coeur::Zone> zones = depot->Zones(ctx).value();
    for (const coeur::Zone& z : zones) { n += z.CreePar == compte; }
    return n;
  }
  static std::string presence(Instant debut) {
    return texte(json::object{{"debut", TempsRFC3339(debut)}, {"fin", TempsRFC3339(debut + 1h)}});
  }
  std::string chemin(const coeur::Lieu& l) { return "/v0/lieux/" + EncoderID(Domaine::Lieu, l.ID) + "/presences"; }
  coeur::Lieu lieu(int i) {
    return depot->CreerLieu(ctx, {.CreateurID = bea.ID, .Type = "public", .Nom = fmt::format("Quai {}", i),
                                  .Quartier = "Vaise"})
        .value();
  }

  mesuresQuiComptent mesuresRecues{};
  Compte ana{}, bea{};
  std::unique_ptr<soutien::Navigateur> nav{}, navBea{};
};

TEST_P(QuotasHTTP, ChaqueBorneAtteinteRefuseLaSuivanteSansRienGarder) {
  struct Cas {
    std::string nom;
    int limite;
    std::chrono::seconds fenetre;
    std::string_view message;
    int statutAdmis;
    std::function<ReponseHTTP(soutien::Navigateur&, int)> ecrire;
    std::function<std::size_t(const std::string&)> compter;  // what the account has stored
  };
  const std::vector<Cas> cas{
      {"lieux", 50, 24h, coeur::QuotaLieux.Message, 201,
       [](soutien::Navigateur& n, int i) {
         return n.Envoyer("POST", "/v0/lieux", fmt::format(R"({{"type":"public","nom":"Lieu {}","quartier":"Q"}})", i));
       },
       [this](const std::string& c) { return LieuxDe(c); }},
      {"zones", 20, 24h, "20 zones ajoutées par jour au plus — réessaie plus tard", 201,
       [](soutien::Navigateur& n, int i) {
         return n.Envoyer("POST", "/v0/zones", fmt::format(R"({{"nom":"Zone {}"}})", i));
       },
       [this](const std::string& c) { return ZonesDe(c); }},
      {"mesures", 120, 1h, "120 lots de mesures par heure au plus — réessaie plus tard", 204,
       [](soutien::Navigateur& n, int i) {
         return n.Envoyer("POST", "/v0/mesures", fmt::format(R"({{"mesures":[{{"nom":"m{}","a":0}}]}})", i));
       },
       [this](const std::string&) { return static_cast<std::size_t>(mesuresRecues.lots.load()); }},
  };
  for (const Cas& c : cas) {
    for (int i = 0; i < c.limite; ++i) {
      ReponseHTTP r = c.ecrire(*nav, i);
      ASSERT_EQ(r.Statut, c.statutAdmis) << c.nom << " " << i << " " << r.Corps;
    }
    const std::size_t avant = c.compter(ana.ID);
    Refuse(c.ecrire(*nav, c.limite), c.message, c.fenetre, c.nom);
    Refuse(c.ecrire(*nav, c.limite + 1), c.message, c.fenetre, c.nom);
    EXPECT_EQ(c.compter(ana.ID), avant) << c.nom;
    // Another account's count is its own.
    EXPECT_EQ(c.ecrire(*navBea, 1000).Statut, c.statutAdmis) << c.nom;
  }
}

TEST_P(QuotasHTTP, UneZoneRefuseePourSaRaisonNeComptePas) {
  ASSERT_EQ(nav->Envoyer("POST", "/v0/zones", R"({"nom":"Vaise"})").Statut, 201);
  // Already there: 409, and the place it took in the count is given back.
  for (int i = 0; i < 25; ++i) { ASSERT_EQ(nav->Envoyer("POST", "/v0/zones", R"({"nom":"Vaise"})").Statut, 409); }
  for (int i = 1; i < 20; ++i) {
    ASSERT_EQ(nav->Envoyer("POST", "/v0/zones", fmt::format(R"({{"nom":"Zone {}"}})", i)).Statut, 201) << i;
  }
  EXPECT_EQ(nav->Envoyer("POST", "/v0/zones", R"({"nom":"Zone 20"})").Statut, 429);
}

TEST_P(QuotasHTTP, TrentePropositionsDeContactParJour) {
  std::vector<Compte> autres;
  for (int i = 0; i < 31; ++i) { autres.push_back(Membre(fmt::format("m{}@exemple.fr", i), "M")); }
  // An address with no member is no proposal: it is not counted.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/contacts", R"({"email":"personne@exemple.fr"})").Statut, 404);
  for (int i = 0; i < 30; ++i) {
    ReponseHTTP r = nav->Envoyer("POST", "/v0/contacts", texte(json::object{{"email", autres[i].EmailPrincipal}}));
    ASSERT_EQ(r.Statut, 201) << i << " " << r.Corps;
  }
  // The count comes before the write: past the bound even a repeated proposal answers 429.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/contacts", texte(json::object{{"email", autres[0].EmailPrincipal}})).Statut, 429);
  Refuse(nav->Envoyer("POST", "/v0/contacts", texte(json::object{{"email", autres[30].EmailPrincipal}})),
         "30 propositions de contact par jour au plus — réessaie plus tard", 24h, "contacts");
  EXPECT_EQ(depot->LiensDuCompte(ctx, ana.ID).value().size(), 30u);
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/contacts", texte(json::object{{"email", autres[30].EmailPrincipal}})).Statut,
            201);
}

TEST_P(QuotasHTTP, TroisPresencesAVenirParLieuEtVingtEnTout) {
  const Instant t = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::vector<coeur::Lieu> lieux;
  for (int i = 0; i < 8; ++i) { lieux.push_back(lieu(i)); }
  // One already over does not count.
  ASSERT_TRUE(depot->CreerPresence(ctx, {.LieuID = lieux[0].ID, .CompteID = ana.ID, .Debut = t - 3h, .Fin = t - 2h}));
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(nav->Envoyer("POST", chemin(lieux[0]), presence(t + 1h + k * 2h)).Statut, 201) << k;
  }
  const ReponseHTTP ici = nav->Envoyer("POST", chemin(lieux[0]), presence(t + 10h));
  Refuse(ici, "3 présences à venir par lieu au plus — réessaie après la première", 3h, "lieu");
  // Free again when the earliest to come ends: two hours from now.
  EXPECT_GE(std::stoll(ici.EnTete("Retry-After")), (2h - 10s) / 1s);
  EXPECT_EQ(depot->PresencesDuLieu(ctx, lieux[0].ID, t).value().size(), 3u);
  // Another member at the same place has a count of their own.
  EXPECT_EQ(navBea->Envoyer("POST", chemin(lieux[0]), presence(t + 1h)).Statut, 201);
  // 17 more elsewhere make 20 to come.
  for (int k = 0; k < 17; ++k) {
    ASSERT_EQ(nav->Envoyer("POST", chemin(lieux[1 + k / 3]), presence(t + 1h + (k % 3) * 2h)).Statut, 201) << k;
  }
  Refuse(nav->Envoyer("POST", chemin(lieux[7]), presence(t + 1h)),
         "20 présences à venir en tout au plus — réessaie après la première", 3h, "en tout");
  EXPECT_EQ(depot->PresencesDuLieu(ctx, lieux[7].ID, t).value().size(), 0u);
}

TEST_P(QuotasHTTP, DixCodesManquesParMinuteEtLeBonEstRefuseAussi) {
  ReponseHTTP ouvert = navBea->Envoyer("POST", "/v0/espaces", R"({"type":"cours","nom":"Salsa"})");
  ASSERT_EQ(ouvert.Statut, 201) << ouvert.Corps;
  const std::string espace = json::value_to<std::string>(Objet(ouvert).at("id"));
  const std::string code = json::value_to<std::string>(Objet(ouvert).at("code_invitation"));
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(nav->Envoyer("POST", "/v0/espaces/rejoindre", fmt::format(R"({{"code":"FAUX{}"}})", i)).Statut, 404)
        << i;
  }
  const std::string_view message = "trop de codes d'invitation erronés — réessaie dans une minute";
  Refuse(nav->Envoyer("POST", "/v0/espaces/rejoindre", R"({"code":"FAUX10"})"), message, 1min, "faux");
  Refuse(nav->Envoyer("POST", "/v0/espaces/rejoindre", texte(json::object{{"code", code}})), message, 1min, "bon");
  const auto membres = depot->MembresDeLEspace(ctx, DecoderID(Domaine::Espace, espace).value()).value();
  for (const auto& m : membres) { EXPECT_NE(m.CompteID, ana.ID); }
}

TEST_P(QuotasHTTP, UnBonCodeNeCompteParmiLesManques) {
  ReponseHTTP ouvert = navBea->Envoyer("POST", "/v0/espaces", R"({"type":"cours","nom":"Salsa"})");
  ASSERT_EQ(ouvert.Statut, 201) << ouvert.Corps;
  const std::string code = json::value_to<std::string>(Objet(ouvert).at("code_invitation"));
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(nav->Envoyer("POST", "/v0/espaces/rejoindre", fmt::format(R"({{"code":"FAUX{}"}})", i)).Statut, 404);
  }
  ASSERT_EQ(nav->Envoyer("POST", "/v0/espaces/rejoindre", texte(json::object{{"code", code}})).Statut, 201);
  // The right code was given back: a tenth miss is still a plain miss.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/espaces/rejoindre", R"({"code":"FAUX9"})").Statut, 404);
  EXPECT_EQ(nav->Envoyer("POST", "/v0/espaces/rejoindre", R"({"code":"FAUX10"})").Statut, 429);
}

// The daily bound counts measurements, not batches: a batch that would pass it is refused whole,
// one that fits the rest is taken.
TEST_P(QuotasHTTP, CinqMilleMesuresParJourEtUnLotQuiDepasseEstRefuseEntier) {
  const auto lot = [](int n) {
    json::array mesures;
    for (int i = 0; i < n; ++i) { mesures.push_back(json::object{{"nom", fmt::format("m{}", i)}, {"a", i}}); }
    return texte(json::object{{"mesures", std::move(mesures)}});
  };
  for (int i = 0; i < 9; ++i) { ASSERT_EQ(nav->Envoyer("POST", "/v0/mesures", lot(500)).Statut, 204) << i; }
  ASSERT_EQ(nav->Envoyer("POST", "/v0/mesures", lot(499)).Statut, 204);
  ASSERT_EQ(mesuresRecues.mesures.load(), 4999u);
  const std::string_view message = "5000 mesures par jour au plus — réessaie plus tard";
  Refuse(nav->Envoyer("POST", "/v0/mesures", lot(2)), message, 24h, "deux de trop");
  EXPECT_EQ(mesuresRecues.mesures.load(), 4999u);
  ASSERT_EQ(nav->Envoyer("POST", "/v0/mesures", lot(1)).Statut, 204);
  Refuse(nav->Envoyer("POST", "/v0/mesures", lot(1)), message, 24h, "la 5001e");
  EXPECT_EQ(mesuresRecues.mesures.load(), 5000u);
  EXPECT_EQ(mesuresRecues.lots.load(), 11);
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/mesures", lot(500)).Statut, 204);
}

INSTANTIATE_TEST_SUITE_P(Racines, QuotasHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
