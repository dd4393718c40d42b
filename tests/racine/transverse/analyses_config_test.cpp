// Arming the analysis job service at start-up, and the batch size of the workers' queues.
#include "racine/transverse/facade_analyses.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/http.hpp"
#include "racine/transverse/limite_de_lot.hpp"
#include "tests/support/facade_de_test.hpp"

namespace {

// Checks, from tables of inputs, how the service address, its token and the batch limit are read.
// Env wraps a map as the environment reader that armerAnalyses takes, so no real variable is
// involved, and an absent name reads as an empty string. The address test looks at the resulting
// base and log line without calling anything; the token test makes real calls to a recording test
// service and inspects what arrived. The batch limit test is independent of both and needs no
// server.
Environnement Env(std::map<std::string, std::string, std::less<>> valeurs) {
  return [valeurs = std::move(valeurs)](std::string_view nom) {
    auto it = valeurs.find(nom);
    return it == valeurs.end() ? std::string() : it->second;
  };
}

// There are three outcomes: a blank address gives no service and no line, a usable one gives a
// service and the "active" line, and an unreadable one gives no service and a warning.
TEST(ArmerAnalyses, LAdresseDecideDeLaVoieEtDeSaLigne) {
  struct Cas {
    const char* url;
    const char* base;   // empty: no service
    const char* ligne;  // empty: nothing logged
  };
  for (const Cas& c : std::vector<Cas>{
           {"", "", ""},
           {"  \t ", "", ""},
           {" http://jobs.interne:8080/// ", "http://jobs.interne:8080", "façade d'analyse (velkor-jobs) active"},
           {"https://jobs.exemple.fr/api/", "https://jobs.exemple.fr/api", "façade d'analyse (velkor-jobs) active"},
           {"grpc://jobs", "grpc://jobs", "façade d'analyse (velkor-jobs) active"},  // any scheme
           {"jobs.interne:8080", "", ""},
           {"http://", "", ""},
           {"pas une adresse", "", ""},
       }) {
    AnalysesArmees a = armerAnalyses(Env({{"VELKOR_JOBS_URL", c.url}, {"VELKOR_JOBS_TOKEN", " jeton "}}));
    EXPECT_EQ(a.Facade ? a.Facade->Base() : "", c.base) << c.url;
    // The warning is expected when no base results although the address holds something other than
    // blanks. It quotes the value untrimmed, exactly as configured.
    const std::string attendue = *c.ligne != '\0' ? c.ligne
                                 : (*c.base == '\0' && std::string_view(c.url).find_first_not_of(" \t") !=
                                                           std::string_view::npos)
                                     ? "⚠ façade d'analyse mal configurée (VELKOR_JOBS_URL illisible (\"" +
                                           std::string(c.url) + "\") : attendu http(s)://hôte) — voie d'analyse fermée"
                                     : "";
    EXPECT_EQ(a.Ligne.value_or(""), attendue) << c.url;
  }
}

// The token is trimmed and sent as a bearer; without one, no Authorization header at all.
TEST(ArmerAnalyses, LeJetonNEstEnvoyeQueSIlEstConfigure) {
  soutien::FacadeDeTest service;
  for (const auto& [jeton, attendu] : std::vector<std::pair<std::string, std::string>>{
           {"  jeton-de-test \n", "Bearer jeton-de-test"}, {"   ", ""}}) {
    // The service keeps its calls across both rounds. The count taken here makes the second round
    // look at its own two calls (indices 2 and 3) and not at those of the first.
    const std::size_t deja = service.Appels().size();
    // The slash added to the base must not show up doubled in the path, which the check on Cible
    // below confirms.
    AnalysesArmees a = armerAnalyses(Env({{"VELKOR_JOBS_URL", service.Base() + "/"}, {"VELKOR_JOBS_TOKEN", jeton}}));
    ASSERT_TRUE(a.Facade);
    ASSERT_TRUE(a.Facade->Creer(Contexte{}, "00000000-0000-4000-8000-000000000000", {"beats"}, "", "", ""));
    ASSERT_TRUE(a.Facade->Consulter(Contexte{}, "job_00000001").value());
    const std::vector<soutien::AppelFacade> appels = service.Appels();
    ASSERT_EQ(appels.size(), deja + 2);
    for (std::size_t i = deja; i < appels.size(); ++i) { EXPECT_EQ(appels[i].Autorisation, attendu); }
    EXPECT_EQ(service.Appels().back().Cible, "/v0/jobs/job_00000001");
    // Puts the service back in its starting state, because the next round again consults
    // job_00000001.
    service.Oublier("job_00000001");
    service.Oublier("job_00000002");
    service.ProchainID("job_00000001");
  }
}

TEST(LimiteDeLot, AbsenteVideBorneeOuRefusee) {
  struct Cas {
    // 0 can mark a refusal because zero is itself a refused size, so no accepted limit collides
    // with it.
    const char* requete;
    int attendue;  // 0: refused
  };
  // An empty value counts as absent and gives the default, 20. Values above 100 are lowered to
  // 100, even one too large for an integer type, so overflow is not an error. "%2B7" decodes to
  // "+7" and is accepted as 7, while "+7" decodes to " 7" and is refused like "%201".
  for (const Cas& c : std::vector<Cas>{{"", 20},
                                       {"limite=", 20},
                                       {"autre=3", 20},
                                       {"limite=1", 1},
                                       {"limite=%2B7", 7},
                                       {"limite=+7", 0},  // a "+" in a query is a space
                                       {"limite=100", 100},
                                       {"limite=101", 100},
                                       {"limite=500", 100},
                                       {"limite=000042", 42},
                                       {"limite=99999999999999999999999", 100},
                                       {"limite=0", 0},
                                       {"limite=-3", 0},
                                       {"limite=-0", 0},
                                       {"limite=2.5", 0},
                                       {"limite=dix", 0},
                                       {"limite=%201", 0},
                                       {"limite=+", 0}}) {
    Requete r;
    r.ChaineRequete = c.requete;
    // 20 is the size used when none is given and 100 the ceiling.
    auto l = limiteDeLot(r, 20, 100);
    if (c.attendue == 0) {
      // Fatal because error() may be read just when there is no value; the same holds for *l in
      // the other branch.
      ASSERT_FALSE(l) << c.requete;
      EXPECT_EQ(l.error().Statut, 400);
      EXPECT_EQ(l.error().Message, "limite doit être un entier positif");
    } else {
      ASSERT_TRUE(l) << c.requete;
      EXPECT_EQ(*l, c.attendue) << c.requete;
    }
  }
}

}  // namespace
