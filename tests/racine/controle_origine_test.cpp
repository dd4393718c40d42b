// The refusal of cross-site writes, with configured origins and without.
#include "racine/controle_origine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"

namespace {

// Unset names read as empty, so a test lists only the settings it cares about.
Environnement env(std::map<std::string, std::string> valeurs) {
  return [valeurs = std::move(valeurs)](std::string_view nom) {
    auto it = valeurs.find(std::string(nom));
    return it == valeurs.end() ? std::string() : it->second;
  };
}

// One request and its verdict: admise means the wrapped handler must be reached.
struct Cas {
  const char* methode;
  EnTetes entetes;
  bool admise;
};

// Sends one request through the filter and checks both sides of the verdict: whether the inner
// handler ran, and what the client received. Checking the status alone would miss a filter that
// answers 403 after the write has already happened.
void Verifier(const ControleOrigine& config, const Cas& c) {
  bool atteint = false;
  Handler h = avecControleOrigine(config, [&](Reponse& w, const Requete&) {
    atteint = true;
    WriteVide(w, 204);
  });
  Requete r;
  r.Methode = c.methode;
  // The path is the same in each case, so only the method and the headers can change the outcome.
  r.Cible = r.Chemin = r.CheminBrut = "/v0/auth/connexion";
  r.EnTetesRecus = c.entetes;
  Reponse w;
  h(w, r);
  const std::string quoi = std::string(c.methode) + " " + std::string(r.EnTete("Origin")) + " / " +
                           std::string(r.EnTete("Sec-Fetch-Site"));
  EXPECT_EQ(atteint, c.admise) << quoi;
  if (c.admise) {
    EXPECT_EQ(w.Statut(), 204) << quoi;
  } else {
    EXPECT_EQ(w.Statut(), 403) << quoi;
    EXPECT_EQ(w.Corps(), "{\"error\":\"origine refusée\"}\n") << quoi;
  }
}

// With a list configured, the list decides for writes that carry an Origin, whatever
// Sec-Fetch-Site says. GET and HEAD pass from anywhere.
TEST(ControleOrigine, SeulesLesOriginesConfigureesEcrivent) {
  const ControleOrigine config = controleOrigineDepuisEnv(env({
      {"VELKOR_API_APP_ORIGIN", "https://app.exemple.fr/"},
      {"VELKOR_API_CORS_ORIGIN", "https://app.exemple.fr"},
      {"VELKOR_API_ORIGINE_PUBLIQUE", " https://API.exemple.fr:443/v0 "},
  }));
  // Three settings give two origins: the first loses its slash and so equals the second, and the
  // third is trimmed, lowered and stripped of its default port and path. Order of first appearance
  // is kept.
  EXPECT_EQ(config.Origines, (std::vector<std::string>{"https://app.exemple.fr", "https://api.exemple.fr"}));
  const Cas cas[] = {
      {"POST", {{"Origin", "https://app.exemple.fr"}}, true},
      {"DELETE", {{"Origin", "https://api.exemple.fr"}}, true},
      {"PATCH", {{"Origin", "https://App.Exemple.fr"}}, true},
      {"POST", {{"Origin", "https://evil.example"}}, false},
      {"PUT", {{"Origin", "http://app.exemple.fr"}}, false},  // another scheme is another origin
      {"POST", {{"Origin", "https://app.exemple.fr.evil.example"}}, false},
      {"POST", {{"Origin", "null"}}, false},
      {"POST", {{"Origin", ""}}, false},
      // An allowed origin is not refused for being marked cross-site: the front end lives on another site.
      {"POST", {{"Origin", "https://app.exemple.fr"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"POST", {}, true},  // workers and the importer send no Origin
      {"GET", {{"Origin", "https://evil.example"}}, true},
      {"HEAD", {{"Origin", "https://evil.example"}}, true},
  };
  for (const Cas& c : cas) { Verifier(config, c); }
}

TEST(ControleOrigine, SansConfigurationLeNavigateurDitSiCEstUnAutreSite) {
  // A blank setting counts as no origin at all. A write is then refused only when it has an Origin
  // and is also marked cross-site, in whatever letter case.
  const ControleOrigine config = controleOrigineDepuisEnv(env({{"VELKOR_API_ORIGINE_PUBLIQUE", "  "}}));
  EXPECT_TRUE(config.Origines.empty());
  const Cas cas[] = {
      {"POST", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {"DELETE", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "Cross-Site"}}, false},
      {"POST", {{"Origin", "https://app.exemple.fr"}, {"Sec-Fetch-Site", "same-site"}}, true},
      {"POST", {{"Origin", "http://localhost:5173"}, {"Sec-Fetch-Site", "same-origin"}}, true},
      {"POST", {{"Origin", "http://localhost:5173"}}, true},  // an older browser marks nothing
      {"POST", {{"Sec-Fetch-Site", "cross-site"}}, true},     // no Origin: not a browser's write
      {"GET", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "cross-site"}}, true},
  };
  for (const Cas& c : cas) { Verifier(config, c); }
}

TEST(ControleOrigine, FormeDesOrigines) {
  // A port is dropped only when it is the default of its own scheme: 443 goes from https but stays
  // on http. Without this, one site written two ways would fail the comparison with the configured
  // list.
  const std::pair<const char*, const char*> cas[] = {
      {"https://app.exemple.fr", "https://app.exemple.fr"},
      {"HTTPS://App.Exemple.FR/", "https://app.exemple.fr"},
      {"https://app.exemple.fr:443", "https://app.exemple.fr"},
      {"http://localhost:80/x?y#z", "http://localhost"},
      {"https://app.exemple.fr:8443/", "https://app.exemple.fr:8443"},
      {"http://app.exemple.fr:443", "http://app.exemple.fr:443"},
      {"null", "null"},
  };
  for (auto [brut, forme] : cas) { EXPECT_EQ(formeOrigine(brut), forme) << brut; }
}

}  // namespace
