// What clients that take their answers slowly may hold, seen from outside the built binary on both
// stores: near the bound, the held answers read slowest make room for a reader of another account;
// what an account's readers took of their lists leaves the disk; the answer of a write is never
// refused once the write acted; and an export at an account's text bound reaches a slow reader
// whole while the process's memory barely moves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/socle/texte_du_compte.hpp"
#include "tests/executable/lancement.hpp"
#include "tests/executable/reponses_tenues.hpp"
#include "tests/support/sanitiseurs.hpp"

namespace executable {
namespace {

// Readers that take `parTour` bytes of their answers every 2 s, on a thread of their own: by
// default 1 KB/s, above the least an answer must move (1,024 bytes in 10 s), far below a useful pace.
class Goutte {
 public:
  explicit Goutte(std::size_t parTour = 2048) : parTour_(parTour), fil_([this] { Tourner(); }) {}
  ~Goutte() {
    fini_ = true;
    fil_.join();
  }
  Goutte(const Goutte&) = delete;
  Goutte& operator=(const Goutte&) = delete;

  // From now on `m` is read by this thread alone.
  void Ajouter(Muette& m) {
    std::lock_guard verrou(mu_);
    lecteurs_.push_back(&m);
  }

 private:
  void Tourner() {
    while (!fini_) {
      {
        std::lock_guard verrou(mu_);
        for (Muette* m : lecteurs_) { m->Prendre(parTour_, 50ms); }
      }
      for (int i = 0; i < 20 && !fini_; ++i) { std::this_thread::sleep_for(100ms); }
    }
  }

  const std::size_t parTour_;
  std::mutex mu_;
  std::vector<Muette*> lecteurs_{};
  std::atomic<bool> fini_{false};
  std::thread fil_;
};

// A composed session of the account; its id.
std::string NouvelleSeance(Lancement& l, const EnTetesHTTP& session, std::string_view nom) {
  const ReponseHTTP r = l.Envoyer("POST", "/v0/seances-composees", session, fmt::format(R"({{"nom":"{}"}})", nom));
  EXPECT_EQ(r.Statut, 201) << r.Corps;
  return r.Statut == 201 ? std::string(Json(r).at("id").as_string()) : std::string();
}

// The body of a replacement of a session's passages: one passage for each length given, its
// intention that many '<', which answers write as "\u003c".
std::string Passages(std::string_view ref, const std::vector<std::size_t>& intentions) {
  json::array passages;
  for (std::size_t n : intentions) {
    passages.push_back(json::object{{"video_ref", ref}, {"intention", std::string(n, '<')}});
  }
  return json::serialize(json::object{{"passages", passages}});
}

// A request of the account, written whole for a socket of the case.
std::string Requete(std::string_view methode, std::string_view cible, const EnTetesHTTP& session,
                    std::string_view corps = {}) {
  return fmt::format(
      "{} {} HTTP/1.1\r\nHost: x\r\nCookie: {}\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\n\r\n{}",
      methode, cible, session[0].second, corps.size(), corps);
}

// A read of the account after which the server ends the connection: the answer's end is seen.
std::string RequeteQuiFerme(std::string_view cible, const EnTetesHTTP& session) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: {}\r\n\r\n", cible, session[0].second);
}

// The body of an answer read raw to its connection's end; none when it came cut: chunked without
// its last chunk, or short of its length.
std::optional<std::string> CorpsEntier(std::string_view brut) {
  const std::size_t finTete = brut.find("\r\n\r\n");
  if (finTete == std::string_view::npos) { return std::nullopt; }
  const std::string_view tete = brut.substr(0, finTete + 2);
  std::string_view reste = brut.substr(finTete + 4);
  const auto nombre = [](std::string_view texte, int base) {
    std::size_t n = 0;
    const auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), n, base);
    return ec == std::errc() && fin != texte.data() ? std::optional(n) : std::nullopt;
  };
  if (tete.find("\r\nTransfer-Encoding: chunked\r\n") == std::string_view::npos) {
    const std::size_t l = tete.find("\r\nContent-Length: ");
    const auto n = l == std::string_view::npos ? std::nullopt : nombre(tete.substr(l + 18), 10);
    if (!n || reste.size() != *n) { return std::nullopt; }
    return std::string(reste);
  }
  std::string corps;
  for (;;) {
    const std::size_t finLigne = reste.find("\r\n");
    const auto n = finLigne == std::string_view::npos ? std::nullopt : nombre(reste.substr(0, finLigne), 16);
    if (!n) { return std::nullopt; }
    reste.remove_prefix(finLigne + 2);
    if (*n == 0) { return reste == "\r\n" ? std::optional(std::move(corps)) : std::nullopt; }
    if (reste.size() < *n + 2) { return std::nullopt; }
    corps.append(reste.substr(0, *n));
    reste.remove_prefix(*n + 2);
  }
}

// The bytes of every passage's intention in a document.
std::size_t OctetsDesIntentions(const json::value& v) {
  std::size_t n = 0;
  if (const json::object* o = v.if_object()) {
    for (const auto& [cle, valeur] : *o) {
      n += cle == "intention" && valeur.is_string() ? valeur.get_string().size() : OctetsDesIntentions(valeur);
    }
  } else if (const json::array* a = v.if_array()) {
    for (const json::value& e : *a) { n += OctetsDesIntentions(e); }
  }
  return n;
}

class LecteursLents : public ::testing::TestWithParam<bool> {
 protected:
  // The binary on the case's store, with a temporary folder of its own and the allocator that gives
  // memory back at once, `reglages` beside.
  std::unique_ptr<Lancement> Demarrer(std::vector<std::string> reglages = {}) {
    reglages.push_back("TMPDIR=" + dossier.chemin.string());
    reglages.emplace_back(kAllocateurSansReserve);
    if (std::string db = ChaineDeLaBase(base_, GetParam()); !db.empty()) { reglages.push_back(db); }
    if (HasFailure()) { return nullptr; }
    auto l = std::make_unique<Lancement>(std::move(reglages));
    EXPECT_TRUE(l->Ecoute());
    return l;
  }

  DossierTemporaire dossier;

 private:
  std::unique_ptr<pgtest::BaseDeTest> base_{};
};

// Eleven accounts' 32 readers of their 3 MB lists at 1 KB/s, under a bound of 16 MiB (a list holds
// its window, its ids and its first pages, whatever its length), hold all of it that their shares
// allow, and readers of their 100 KB lists fill what room the refusals left. Once a window has shown
// how slowly they read, another account's 938 KB list is served: the slowest of them are cut to
// make its room.
TEST_P(LecteursLents, LesPlusLentsFontPlaceAuLecteurDUnAutreCompte) {
  auto l = Demarrer({fmt::format("VELKOR_API_REPONSES_OCTETS_MAX={}", 16 * kMio)});
  ASSERT_TRUE(l && !HasFailure());
  std::vector<EnTetesHTTP> sessions;
  std::vector<std::string> courtes;  // of each account, a composed session whose passages make 100 KB
  for (int i = 0; i < 11; ++i) {
    sessions.push_back(l->Inscrire(fmt::format("compte{}@exemple.fr", i)));
    RemplirLesCartes(*l, sessions.back());
    courtes.push_back(fmt::format("/v0/seances-composees/{}", NouvelleSeance(*l, sessions.back(), "courte")));
    const ReponseHTTP r = l->Envoyer("PUT", courtes.back() + "/passages", sessions.back(),
                                     Passages("r", std::vector<std::size_t>(17, 1000)));
    ASSERT_EQ(r.Statut, 200) << r.Corps.substr(0, 300);
  }
  const EnTetesHTTP autre = l->Inscrire("autre@exemple.fr");
  RemplirLesCartes(*l, autre, 300);
  ASSERT_FALSE(HasFailure());

  std::vector<std::unique_ptr<Muette>> lecteurs;
  Goutte goutte;
  // Served, the reader joins the trickle; the status line's code.
  const auto lire = [&](std::string requete) {
    lecteurs.push_back(std::make_unique<Muette>(l->Port(), requete));
    const std::string debut = lecteurs.back()->Apercu(10s);
    EXPECT_FALSE(debut.empty()) << "no answer to reader " << lecteurs.size();
    if (debut.starts_with("HTTP/1.1 200")) { goutte.Ajouter(*lecteurs.back()); }
    return debut.substr(9, 3);
  };
  int refuses = 0;
  for (int i = 0; i < 32; ++i) { refuses += lire(RequeteDesCartes(sessions[i % 11])) != "200" ? 1 : 0; }
  ASSERT_GT(refuses, 0) << "the readers did not fill their shares";
  bool plein = false;
  for (int i = 0; i < 200 && !plein; ++i) { plein = lire(Requete("GET", courtes[i % 11], sessions[i % 11])) == "503"; }
  ASSERT_TRUE(plein) << "the short lists did not fill the process's bound";
  std::this_thread::sleep_for(12s);  // past their first window, which tells how fast they read

  std::string vus;
  int servies = 0;
  for (int essai = 0; essai < 12; ++essai) {
    const auto debut = Horloge::now();
    const ReponseHTTP r = l->Envoyer("GET", "/v0/cartes", autre);
    if (r.Statut == 200) {
      ++servies;
      EXPECT_GT(r.Corps.size(), 900'000u);
    }
    vus += std::to_string(r.Statut) + " ";
    std::this_thread::sleep_until(debut + 1s);
  }
  EXPECT_GE(servies, 6) << "the other account's list got " << vus;
}

// One account's 14 readers of its 62 MB list, each taking all of it but 4 MB at once and then
// 32 KB/s: what they took leaves the disk, so that their files hold about 14 times 4 MB, never the
// lists whole; and none is cut for it, each list coming whole once its reader takes the rest. Their
// trickle is 64 KB at a time: a reader of 2 KB from a full 256 KiB receive buffer gets its window
// reopened by its kernel only once half of it is free, so the server sees it take nothing for
// minutes and rightly cuts it.
TEST_P(LecteursLents, CeQueLesLecteursOntPrisQuitteLeDisque) {
  auto l = Demarrer();
  ASSERT_TRUE(l && !HasFailure());
  const EnTetesHTTP session = l->Inscrire("ana@exemple.fr");
  RemplirLesCartes(*l, session, 20'000);
  ASSERT_FALSE(HasFailure());
  const ReponseHTTP entiere = l->Envoyer("GET", "/v0/cartes", session, {}, 120s);
  ASSERT_EQ(entiere.Statut, 200);
  ASSERT_GT(entiere.Corps.size(), 60'000'000u);

  constexpr std::size_t kLaisses = 4'000'000;
  std::uint64_t pic = 0;
  const auto peser = [&] { pic = std::max(pic, OctetsTenus(l->Processus().Pid(), dossier.chemin).disque); };
  std::vector<std::unique_ptr<Muette>> lecteurs;
  std::size_t tete = 0;
  {
    Goutte goutte(64 * 1024);
    for (int i = 0; i < 14; ++i) {
      lecteurs.push_back(std::make_unique<Muette>(l->Port(), RequeteQuiFerme("/v0/cartes", session), 256 * 1024));
      Muette& m = *lecteurs.back();
      const std::string debut = m.Apercu(30s);
      ASSERT_TRUE(debut.starts_with("HTTP/1.1 200")) << "reader " << i << ": " << debut.substr(0, 300);
      tete = debut.find("\r\n\r\n") + 4;
      const std::size_t voulus = tete + entiere.Corps.size() - kLaisses;
      for (std::size_t pris = 0; pris < voulus;) {
        const std::size_t n = m.Prendre(std::min<std::size_t>(voulus - pris, 4 << 20), 10s);
        ASSERT_GT(n, 0u) << "reader " << i << " cut after " << pris << " bytes";
        pris += n;
        peser();
      }
      goutte.Ajouter(m);
    }
    for (const auto fin = Horloge::now() + 12s; Horloge::now() < fin; std::this_thread::sleep_for(200ms)) { peser(); }
  }
  EXPECT_LT(pic, 256 * kMio) << "the rest files held " << pic / kMio << " MiB";
  // Each takes the rest at once, all together, so that none waits a whole window on the others.
  {
    std::vector<std::jthread> fins;
    for (const auto& m : lecteurs) {
      fins.emplace_back([&m] {
        while (!m->Fermee() && m->Prendre(SIZE_MAX, 10s) > 0) {}
      });
    }
  }
  for (const auto& m : lecteurs) {
    // A cut one ends short; chunks would make a whole one longer than its body.
    EXPECT_GE(m->PrisEnTout(), tete + entiere.Corps.size())
        << "a trickling reader was cut" << (m->Fermee() ? "" : " (still open)");
  }
}

// 22 unread answers of an account's passage replacements, 6 MB each, hold its share (8 MiB, as a
// pulled answer holds its window and first pages); a 23rd replacement is either refused before it
// stores anything, or stores and answers its own status: a client that retries a refusal must not
// have done the write twice.
TEST_P(LecteursLents, UneEcritureNEstJamaisRefuseeApresAvoirAgi) {
  auto l = Demarrer({fmt::format("VELKOR_API_REPONSES_OCTETS_MAX={}", 64 * kMio)});
  ASSERT_TRUE(l && !HasFailure());
  const EnTetesHTTP session = l->Inscrire("ana@exemple.fr");
  const std::string a = NouvelleSeance(*l, session, "a"), b = NouvelleSeance(*l, session, "b");
  ASSERT_FALSE(HasFailure());
  const std::vector<std::size_t> intentions(100, 10'000);

  std::vector<std::unique_ptr<Muette>> nonLues;
  const std::string remplacement =
      Requete("PUT", fmt::format("/v0/seances-composees/{}/passages", a), session, Passages("a", intentions));
  for (int i = 0; i < 22; ++i) {
    nonLues.push_back(std::make_unique<Muette>(l->Port(), remplacement));
    const std::string debut = nonLues.back()->Apercu(10s);
    ASSERT_FALSE(debut.empty()) << "no answer to replacement " << i;
  }
  {
    // Within the answers' first window, before any is known to be read slowly: none is cut.
    Muette sonde(l->Port(), Requete("GET", fmt::format("/v0/seances-composees/{}", a), session));
    const std::string vu = sonde.Apercu(10s);
    ASSERT_TRUE(vu.starts_with("HTTP/1.1 429")) << "the account's share is not full: " << vu.substr(0, 300);
  }
  const ReponseHTTP r =
      l->Envoyer("PUT", fmt::format("/v0/seances-composees/{}/passages", b), session, Passages("b", intentions));
  nonLues.clear();

  ReponseHTTP relue;
  for (const auto fin = Horloge::now() + 5s; relue.Statut != 200 && Horloge::now() < fin;) {
    relue = l->Envoyer("GET", fmt::format("/v0/seances-composees/{}", b), session);
  }
  ASSERT_EQ(relue.Statut, 200) << relue.Corps;
  const std::size_t stockes = Json(relue).at("passages").as_array().size();
  if (r.Statut >= 200 && r.Statut < 300) {
    EXPECT_EQ(Json(r).at("passages").as_array().size(), 100u);
    EXPECT_EQ(stockes, 100u);
  } else {
    EXPECT_EQ(stockes, 0u) << "answered " << r.Statut << " " << r.Corps << " once its passages were stored";
  }
}

// An account at its text bound, every character one the export writes as six bytes: its export,
// near 200 MB, reaches a reader taking 1 MB/s whole while the process's memory grows by less than
// 64 MiB. The reader keeps that pace for 20 s, long past what a server running ahead of it would
// take to hold the document, then takes the rest at once.
TEST_P(LecteursLents, UnExportAuTextePleinArriveEntierAUnLecteurLent) {
  auto l = Demarrer();
  ASSERT_TRUE(l && !HasFailure());
  const EnTetesHTTP session = l->Inscrire("ana@exemple.fr");
  std::int64_t reste = TexteMaxParCompte - OctetsDeTexte({"Ana", "ana@exemple.fr"}) - 4096;
  std::size_t stockes = 0;
  for (int i = 0; reste > 0; ++i) {
    const std::string nom = fmt::format("s{}", i);
    const std::string id = NouvelleSeance(*l, session, nom);
    ASSERT_FALSE(id.empty());
    reste -= std::ssize(nom);
    // 100 passages of 10,000 characters a request, within the body's bound of 1 MiB.
    std::vector<std::size_t> intentions;
    for (; intentions.size() < 100 && reste > 1; reste -= static_cast<std::int64_t>(intentions.back()) + 1) {
      intentions.push_back(static_cast<std::size_t>(std::min<std::int64_t>(10'000, reste - 1)));
      stockes += intentions.back();
    }
    const ReponseHTTP r =
        l->Envoyer("PUT", fmt::format("/v0/seances-composees/{}/passages", id), session, Passages("r", intentions));
    ASSERT_EQ(r.Statut, 200) << r.Corps.substr(0, 300);
  }

  const pid_t pid = l->Processus().Pid();
  std::this_thread::sleep_for(500ms);
  {
    std::ofstream pic(fmt::format("/proc/{}/clear_refs", pid));
    pic << "5";  // the peak starts again from what is held now
    ASSERT_TRUE(pic.flush()) << "the process's peak cannot be reset";
  }
  const std::uint64_t avant = Memoire(pid, "VmRSS:");
  Muette lecteur(l->Port(), RequeteQuiFerme("/v0/auth/moi/export", session), 256 * 1024);
  std::string recu;
  recu.reserve(std::size_t{220} << 20);
  const auto debut = Horloge::now();
  for (int dixieme = 1; dixieme <= 200 && !lecteur.Fermee(); ++dixieme) {
    lecteur.Prendre(100'000, 100ms, &recu);
    std::this_thread::sleep_until(debut + dixieme * 100ms);
  }
  while (!lecteur.Fermee() && lecteur.Prendre(SIZE_MAX, 30s, &recu) > 0) {}
  const std::uint64_t pic = Memoire(pid, "VmHWM:");

  ASSERT_TRUE(recu.starts_with("HTTP/1.1 200")) << recu.substr(0, 300);
  const std::optional<std::string> corps = CorpsEntier(recu);
  ASSERT_TRUE(corps) << "the export came cut after " << recu.size() << " bytes: " << recu.substr(0, 300);
  EXPECT_GT(corps->size(), std::size_t{180} << 20);
  boost::system::error_code ec;
  const json::value document = json::parse(*corps, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(OctetsDesIntentions(document), stockes);
  EXPECT_TRUE(soutien::kSousASan || pic - std::min(pic, avant) < 64 * kMio)
      << "memory went from " << avant / kMio << " to " << pic / kMio << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Executable, LecteursLents, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pg" : "Memoire"; });

}  // namespace
}  // namespace executable
