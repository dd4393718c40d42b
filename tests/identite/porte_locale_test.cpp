// The password forms and the derivation queue: the stored form agrees byte for byte with Debian's
// argon2 command, forms it cannot read or that ask for more than the system writes are refused
// (the latter without deriving anything), and no more derivations run at once than allowed.
#include "internal/identite/porte_locale.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using identite::Derivations;
using identite::ParametresArgon;

// `printf '%s' PW | argon2 SALT -id -t T -m LOG2M -p P -l 32 -e`, without its final newline.
std::string FormeDeLaCommande(const std::string& mdp, const std::string& sel, int t, int log2m, int p) {
  const std::string commande = "printf '%s' '" + mdp + "' | argon2 '" + sel + "' -id -t " + std::to_string(t) +
                               " -m " + std::to_string(log2m) + " -p " + std::to_string(p) + " -l 32 -e";
  std::FILE* f = ::popen(commande.c_str(), "r");
  if (f == nullptr) { return {}; }
  std::string sortie;
  char tampon[256];
  while (std::fgets(tampon, sizeof tampon, f) != nullptr) { sortie += tampon; }
  ::pclose(f);
  while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == '\r')) { sortie.pop_back(); }
  return sortie;
}

// The real derivation, counted.
struct Compteur {
  std::atomic<int> appels{0};
  identite::Derivation derivation() {
    return [this](std::string_view mdp, std::string_view sel, const ParametresArgon& p) {
      ++appels;
      return identite::Argon2id(mdp, sel, p);
    };
  }
};

TEST(EmailPlausible, UnArobaseEntoureEtUnPointApresSansBlancNiControle) {
  const std::pair<const char*, bool> cas[] = {
      {"a@b.c", true},
      {"ana@exemple.fr", true},
      {"a@b.", true},  // the dot may end the address
      {"prénom@exemple.fr", true},
      {"a@b@c.d", true},  // only the first at sign counts
      {"@b.c", false},
      {"a@", false},
      {"a@b", false},
      {"a.b@c", false},  // the dot must come after the at sign
      {"abc", false},
      {"", false},
      {"a b@c.d", false},
      {"a@b.c ", false},
      {"a@b.c\t", false},
      {"a\r\n@b.c", false},
      {"a@b.c\nBcc: x@y.z", false},
      {"a\x7f@b.c", false},
      {"a\xc2\xa0@b.c", false},  // no-break space
      {"a\xc2\x85@b.c", false},  // next line (C1)
      {"a\xff@b.c", false},      // not UTF-8
      {"a,b@c.d", false},        // a comma makes two addresses of one header
      {"a@b.c,d@e.f", false},
  };
  for (auto [email, attendu] : cas) { EXPECT_EQ(identite::EmailPlausible(email), attendu) << email; }
}

TEST(FormeStockee, IdentiqueOctetPourOctetALaCommandeArgon2) {
  Derivations d(1);
  const std::string sel = "0123456789abcdef";
  for (std::string mdp : {"motdepasse", "mötdepässe €", " espaces autour ", "12345678"}) {
    auto forme = identite::HashMdpAvecSel(d, mdp, sel);
    ASSERT_TRUE(forme) << forme.error().Message();
    const std::string commande = FormeDeLaCommande(mdp, sel, 1, 16, 4);
    ASSERT_FALSE(commande.empty()) << "la commande argon2 n'a rien rendu";
    // The command writes the PHC form with its leading "$"; the stored form has none.
    EXPECT_EQ("$" + *forme, commande) << mdp;
    EXPECT_EQ(forme->size(), 96u);
    EXPECT_TRUE(forme->starts_with("argon2id$v=19$m=65536,t=1,p=4$MDEyMzQ1Njc4OWFiY2RlZg$"));
    EXPECT_TRUE(identite::VerifierMdp(d, mdp, *forme));
    EXPECT_FALSE(identite::VerifierMdp(d, mdp + "x", *forme));
  }
}

TEST(FormeStockee, ChaqueHashTireSonSel) {
  Derivations d(1);
  auto a = identite::HashMdp(d, "motdepasse").value();
  auto b = identite::HashMdp(d, "motdepasse").value();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 96u);
  EXPECT_TRUE(identite::VerifierMdp(d, "motdepasse", a));
  EXPECT_TRUE(identite::VerifierMdp(d, "motdepasse", b));
}

TEST(VerifierMdp, LesParametresSontLusDansLaFormeEtLaVersionNEstPasLue) {
  Derivations d(1);
  // Cheaper parameters than the system's, written by another implementation: read, not assumed.
  const std::string autre = FormeDeLaCommande("motdepasse", "un-autre-sel-16o", 1, 12, 2).substr(1);
  ASSERT_TRUE(autre.starts_with("argon2id$v=19$m=4096,t=1,p=2$")) << autre;
  EXPECT_TRUE(identite::VerifierMdp(d, "motdepasse", autre));
  EXPECT_FALSE(identite::VerifierMdp(d, "motdepassE", autre));

  const std::string propre = identite::HashMdp(d, "motdepasse").value();
  std::string v16 = propre;
  v16.replace(v16.find("v=19"), 4, "v=16");
  EXPECT_TRUE(identite::VerifierMdp(d, "motdepasse", v16));
}

TEST(VerifierMdp, UneFormeIllisibleEstRefusee) {
  Compteur compteur;
  Derivations d(1, compteur.derivation());
  const std::string propre = identite::HashMdpAvecSel(d, "motdepasse", "0123456789abcdef").value();
  const std::string sel = "MDEyMzQ1Njc4OWFiY2RlZg";
  const std::string cle = propre.substr(propre.rfind('$') + 1);
  compteur.appels = 0;
  const std::vector<std::string> formes{
      "",
      "$" + propre,  // the PHC form with its leading "$" has six fields
      propre + "$",
      "argon2i$v=19$m=65536,t=1,p=4$" + sel + "$" + cle,
      "argon2id$v=19$m=65536,t=1$" + sel + "$" + cle,
      "argon2id$v=19$m=65536,t=1,p=4,x=1$" + sel + "$" + cle,
      "argon2id$v=19$m=65536,t=1,p=4x$" + sel + "$" + cle,
      "argon2id$v=19$m=x,t=1,p=4$" + sel + "$" + cle,
      "argon2id$v=19$m=-1,t=1,p=4$" + sel + "$" + cle,
      "argon2id$v=19$t=1,m=65536,p=4$" + sel + "$" + cle,
      "argon2id$v=19$m=4294967296,t=1,p=4$" + sel + "$" + cle,  // does not fit 32 bits
      "argon2id$v=19$m=65536,t=1,p=256$" + sel + "$" + cle,     // does not fit 8 bits
      "argon2id$v=19$m=65536,t=0,p=4$" + sel + "$" + cle,
      "argon2id$v=19$m=65536,t=1,p=0$" + sel + "$" + cle,
      "argon2id$v=19$m=65536,t=1,p=4$" + sel + "$",
      "argon2id$v=19$m=65536,t=1,p=4$" + sel + "==$" + cle,  // padding is not part of the form
      "argon2id$v=19$m=65536,t=1,p=4$" + sel + "$" + cle + "=",
      "argon2id$v=19$m=65536,t=1,p=4$!!!$" + cle,
  };
  for (const std::string& f : formes) { EXPECT_FALSE(identite::VerifierMdp(d, "motdepasse", f)) << f; }
  EXPECT_EQ(compteur.appels, 0) << "une forme illisible a coûté une dérivation";
  EXPECT_TRUE(identite::VerifierMdp(d, "motdepasse", propre));
  EXPECT_EQ(compteur.appels, 1);
}

TEST(VerifierMdp, DesParametresAuDelaDeCeuxDuSystemeSontRefusesSansDeriver) {
  Compteur compteur;
  Derivations d(1, compteur.derivation());
  const std::string sel = "MDEyMzQ1Njc4OWFiY2RlZg";
  const std::string cle32(43, 'A');
  const std::string cle33 = cle32 + "AA";  // 33 bytes
  const std::vector<std::string> formes{
      "argon2id$v=19$m=65537,t=1,p=4$" + sel + "$" + cle32,
      "argon2id$v=19$m=4194304,t=1,p=4$" + sel + "$" + cle32,
      "argon2id$v=19$m=65536,t=2,p=4$" + sel + "$" + cle32,
      "argon2id$v=19$m=65536,t=4294967295,p=4$" + sel + "$" + cle32,
      "argon2id$v=19$m=65536,t=1,p=5$" + sel + "$" + cle32,
      "argon2id$v=19$m=65536,t=1,p=4$" + sel + "$" + cle33,
  };
  for (const std::string& f : formes) { EXPECT_FALSE(identite::VerifierMdp(d, "motdepasse", f)) << f; }
  EXPECT_EQ(compteur.appels, 0);
  // Exactly the system's parameters are derived (and this key simply does not match).
  EXPECT_FALSE(identite::VerifierMdp(d, "motdepasse", "argon2id$v=19$m=65536,t=1,p=4$" + sel + "$" + cle32));
  EXPECT_EQ(compteur.appels, 1);
}

TEST(VerifierMdp, LaFormeFacticeSeDeriveAuxParametresDuSysteme) {
  ParametresArgon vus;
  Derivations espion(1, [&](std::string_view mdp, std::string_view sel, const ParametresArgon& p) {
    vus = p;
    return identite::Argon2id(mdp, sel, p);
  });
  EXPECT_FALSE(identite::VerifierMdp(espion, "motdepasse", identite::FormeFactice));
  EXPECT_EQ(vus.Memoire, identite::argonMemory);
  EXPECT_EQ(vus.Passes, identite::argonTime);
  EXPECT_EQ(vus.Voies, identite::argonThreads);
  EXPECT_EQ(vus.LongueurCle, identite::argonKeyLen);
  EXPECT_EQ(identite::FormeFactice.size(), 96u);
}

TEST(Derivations, PasPlusQueLePlafondALaFoisLesAutresAttendent) {
  constexpr unsigned kPlafond = 2, kDemandes = 7;
  std::mutex mu;
  std::condition_variable cv;
  bool ouverte = false;
  std::atomic<int> simultanees{0}, maximum{0}, faites{0};
  Derivations d(kPlafond, [&](std::string_view, std::string_view, const ParametresArgon&) {
    const int n = ++simultanees;
    for (int m = maximum; n > m && !maximum.compare_exchange_weak(m, n);) {}
    std::unique_lock verrou(mu);
    cv.wait(verrou, [&] { return ouverte; });
    --simultanees;
    ++faites;
    return std::expected<std::string, Erreur>(std::string(32, 'k'));
  });
  std::vector<std::thread> fils;
  for (unsigned i = 0; i < kDemandes; ++i) {
    fils.emplace_back([&] { EXPECT_TRUE(d.Deriver("mdp", "sel-de-seize-oct", {})); });
  }
  // Every request has arrived: two derive, the others are queued, not running.
  const auto echeance = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((d.EnCours() != kPlafond || d.EnAttente() != kDemandes - kPlafond) &&
         std::chrono::steady_clock::now() < echeance) {
    std::this_thread::yield();
  }
  EXPECT_EQ(d.EnCours(), kPlafond);
  EXPECT_EQ(d.EnAttente(), kDemandes - kPlafond);
  EXPECT_EQ(simultanees, static_cast<int>(kPlafond));
  {
    std::lock_guard verrou(mu);
    ouverte = true;
  }
  cv.notify_all();
  for (std::thread& f : fils) { f.join(); }
  EXPECT_EQ(faites, static_cast<int>(kDemandes));
  EXPECT_EQ(maximum, static_cast<int>(kPlafond));
  EXPECT_EQ(d.EnCours(), 0u);
}

TEST(Derivations, UneDerivationQuiEchoueRendSaPlace) {
  int appels = 0;
  Derivations d(1,
                [&](std::string_view, std::string_view, const ParametresArgon&) -> std::expected<std::string, Erreur> {
                  ++appels;
                  return std::unexpected(Erreur("échec"));
                });
  EXPECT_FALSE(d.Deriver("a", "b", {}));
  EXPECT_FALSE(d.Deriver("a", "b", {}));  // would wait forever if the first had kept the slot
  EXPECT_EQ(appels, 2);
  EXPECT_EQ(Derivations().Plafond(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
