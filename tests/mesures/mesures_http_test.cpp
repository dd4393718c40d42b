// The measurements route through the whole route table over real sockets, on both stores: every
// refusal with its exact answer, and that a refused batch stores nothing of itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/mesures/depot_memoire.hpp"
#include "internal/mesures/depot_pg.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::Navigateur;
using soutien::ReponseHTTP;

// Posts JSON batches to /v0/mesures as a signed-in account and compares the status and, for
// refusals, the exact body, final newline included. Small builders write the JSON text; the
// fixture puts a switchable wrapper around the real store, hands it to the route table and starts
// a server on it. A request thus goes from the client through the routes to that wrapper, which
// the test also holds. Tests then empty the store through a purge and read the number removed, so
// counting is destructive and comes after the requests it judges.
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

// A batch of `n` measurements, each written by `une(i)`.
template <class F>
std::string lot(int n, F une) {
  // For n = 2 this gives {"mesures":[X,Y]}, and for n = 0 an empty array. Nothing is escaped, so
  // `une` must return finished JSON.
  std::string s = R"({"mesures":[)";
  for (int i = 0; i < n; ++i) { s += (i ? "," : "") + une(i); }
  return s + "]}";
}
// Doubled braces are fmt's escape for literal ones. The name goes in raw, so a quote or backslash
// in it would break the JSON.
std::string nommee(std::string_view nom) { return fmt::format(R"({{"nom":"{}","a":1765000000000}})", nom); }

// The store under test, which fails every batch while `panne` is set.
class MagasinReglable final : public mesures::Depot {
 public:
  explicit MagasinReglable(std::unique_ptr<mesures::Depot> reel) : reel_(std::move(reel)) {}
  std::expected<void, Erreur> Enregistrer(const Contexte& ctx, const std::string& compteID,
                                          const std::vector<mesures::Mesure>& lot, mesures::Instant recueLe) override {
    // Fails before the real store is touched, so a batch refused here leaves nothing behind.
    // Purger does not look at the flag and can still count.
    if (panne) { return std::unexpected(Erreur("base injoignable")); }
    return reel_->Enregistrer(ctx, compteID, lot, recueLe);
  }
  std::expected<std::int64_t, Erreur> Purger(const Contexte& ctx, mesures::Instant limite) override {
    return reel_->Purger(ctx, limite);
  }
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte& ctx, const std::string& compteID) override {
    return reel_->OublierCompte(ctx, compteID);
  }
  // Atomic because the test may flip it while another thread is inside Enregistrer.
  std::atomic<bool> panne{false};

 private:
  std::unique_ptr<mesures::Depot> reel_;
};

class MesuresHTTP : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    // A fatal assertion only leaves the function it is in, so a failed base SetUp would otherwise
    // carry on here with a half-built fixture.
    if (HasFatalFailure()) { return; }
    magasin = std::make_unique<MagasinReglable>(SurPg() ? mesures::NewDepotPg(Pool()) : mesures::NewDepotMemoire());
    s.poserDepot(*depot);
    s.cookieSecure = false;
    // Borrowed pointer: the fixture keeps ownership, and sets it before the routes are built and
    // the server starts.
    s.mesures = magasin.get();
    srv = std::make_unique<soutien::ServeurDeTest>(routes(s, mux));
    ana = NouveauCompte("ana@exemple.fr");
    nav = std::make_unique<Navigateur>(*srv);
    nav->PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, ana));
  }
  ReponseHTTP envoyer(std::string_view corps) { return nav->Envoyer("POST", "/v0/mesures", corps); }
  // How many measurements the store holds, emptying it.
  std::int64_t Vider() {
    // The cutoff is exclusive, so it sits an hour ahead of the clock to take in what was just
    // received. A failed purge makes value() throw instead of passing for an empty store.
    return magasin->Purger(ctx, std::chrono::system_clock::now() + std::chrono::hours(1)).value();
  }

  // Members are destroyed in reverse order: the client goes first, then the server, then the
  // routes and the store they point to. Keep this order when adding one.
  std::unique_ptr<MagasinReglable> magasin{};
  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  std::string ana{};
  std::unique_ptr<Navigateur> nav{};
};

TEST_P(MesuresHTTP, UnLotValideEstGardeEntierEtRepond204SansCorps) {
  const std::string nom64(64, 'n');
  for (const std::string& corps :
       {lot(500, [](int i) { return nommee("m" + std::to_string(i)); }),
        // The bounds of a name and of the device's time; seance and facts of any shape.
        lot(1, [&](int) { return nommee(nom64); }),
        std::string(R"({"mesures":[{"nom":"a","a":0},{"nom":"b","a":253402300799999,"seance":"s","faits":[1,"x"]},)"
                    R"({"nom":"c","faits":{"duree_ms":12.5,"erreur":null}}],"autre":1})")}) {
    ReponseHTTP r = envoyer(corps);
    EXPECT_EQ(r.Statut, 204) << corps.substr(0, 80) << " " << r.Corps;
    EXPECT_EQ(r.Corps, "");
  }
  // The store is not emptied between bodies, so the three batches add up. The third also shows
  // that a missing "a" and an unknown top-level key are accepted.
  EXPECT_EQ(Vider(), 500 + 1 + 3);
}

TEST_P(MesuresHTTP, UnLotRefuseNeGardeRienDeLui) {
  const std::string nom65(65, 'n');
  std::string e33;
  // Under 64 in characters but over it in bytes, so its refusal shows that names are bounded in
  // bytes, unlike the session's label.
  for (int i = 0; i < 33; ++i) { e33 += "é"; }  // 33 characters, 66 bytes
  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  // Neighbouring cases pin the order of checks. 9223372036854775808 is one past the signed 64-bit
  // maximum and makes the body unreadable, while 9223372036854775807 parses and fails on the year
  // range. 253402300800000 is one millisecond past the end of 9999. An escaped U+0000 gives an
  // unreadable body even inside a name; PostgreSQL can hold it in neither text nor jsonb, so both
  // stores must answer alike.
  const std::vector<Cas> cas = {
      {"", 400, "corps illisible"},
      {"{", 400, "corps illisible"},
      {"[]", 400, "corps illisible"},
      {R"({"mesures":{}})", 400, "corps illisible"},
      {R"({"mesures":[{"nom":"a","a":1.5}]})", 400, "corps illisible"},
      {R"({"mesures":[{"nom":"a","a":9223372036854775808}]})", 400, "corps illisible"},
      {"{}", 400, "aucune mesure"},
      {R"({"mesures":[]})", 400, "aucune mesure"},
      {R"({"mesures":null})", 400, "aucune mesure"},
      // Counted before any name is looked at.
      {lot(501, [](int i) { return nommee(i % 2 ? "" : "m"); }), 413, "lot trop grand"},
      {lot(10, [&](int i) { return nommee(i == 7 ? nom65 : "m"); }), 400, "nom de mesure invalide"},
      {lot(10, [&](int i) { return nommee(i == 0 ? e33 : "m"); }), 400, "nom de mesure invalide"},
      {R"({"mesures":[{"nom":"a"},{"a":5}]})", 400, "nom de mesure invalide"},
      // The name comes first, whichever measurement carries which fault.
      {R"({"mesures":[{"nom":"a","a":-1},{"nom":""}]})", 400, "nom de mesure invalide"},
      {R"({"mesures":[{"nom":"a"},{"nom":"b","a":-1}]})", 400, "instant de mesure hors des années 1970 à 9999"},
      {R"({"mesures":[{"nom":"a","a":253402300800000}]})", 400, "instant de mesure hors des années 1970 à 9999"},
      {R"({"mesures":[{"nom":"a","a":9223372036854775807}]})", 400, "instant de mesure hors des années 1970 à 9999"},
      {R"({"mesures":[{"nom":"a"},{"nom":"b","faits":{"k":["\u0000"]}}]})", 400, "corps illisible"},
      {R"({"mesures":[{"nom":"a","seance":"x\u0000"}]})", 400, "corps illisible"},
      {R"({"mesures":[{"nom":"a","faits":{"\u0000":1}}]})", 400, "corps illisible"},
      {R"({"mesures":[{"nom":"a\u0000"}]})", 400, "corps illisible"},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = envoyer(c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps.substr(0, 80);
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps.substr(0, 80);
  }
  // Counted once for all the cases: a single measurement kept from any batch, such as the seven
  // good ones before the long name, would show here.
  EXPECT_EQ(Vider(), 0);
}

// The session's label is counted in characters: 80 of two to four bytes each pass, 81 refuse the
// whole batch, wherever the long one sits in it.
TEST_P(MesuresHTTP, LaSeanceTientEnQuatreVingtsCaracteres) {
  std::string s80;
  // Forty of each: 40 × 4 + 40 × 2 = 240 bytes, or 120 UTF-16 units, so counting in either unit
  // would refuse this label.
  for (int i = 0; i < 80; ++i) { s80 += i % 2 ? "é" : "💃"; }
  auto avecSeance = [](std::string_view seance) {
    return fmt::format(R"({{"nom":"m","a":1765000000000,"seance":"{}"}})", seance);
  };
  ReponseHTTP r = envoyer(lot(3, [&](int) { return avecSeance(s80); }));
  EXPECT_EQ(r.Statut, 204) << r.Corps;
  EXPECT_EQ(Vider(), 3);
  // Nine acceptable measurements come before the long one, so storing them as they are read would
  // leave some behind.
  r = envoyer(lot(10, [&](int i) { return avecSeance(i == 9 ? s80 + "é" : s80); }));
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(r.Corps, erreur("seance : 80 caractères au plus"));
  EXPECT_EQ(Vider(), 0);
}

TEST_P(MesuresHTTP, UnCorpsAuDelaDUnMioEstRefuseAvantDEtreLu) {
  // Exactly 1 MiB is read: facts padded to the bound.
  const std::string debut = R"({"mesures":[{"nom":"a","faits":")", fin = R"("}]})";
  const std::string juste = debut + std::string((1 << 20) - debut.size() - fin.size(), 'x') + fin;
  ASSERT_EQ(juste.size(), std::size_t{1} << 20);
  EXPECT_EQ(envoyer(juste).Statut, 204);
  // A trailing space is still valid JSON, so size alone can explain this refusal.
  ReponseHTTP r = envoyer(juste + " ");
  EXPECT_EQ(r.Statut, 413);
  EXPECT_EQ(r.Corps, erreur("corps de requête trop volumineux"));
  EXPECT_EQ(Vider(), 1);
}

TEST_P(MesuresHTTP, UnMagasinEnPanneRepond500) {
  magasin->panne = true;
  ReponseHTTP r = envoyer(lot(3, [](int) { return nommee("a"); }));
  EXPECT_EQ(r.Statut, 500);
  // The store's own error text, "base injoignable", does not reach the client.
  EXPECT_EQ(r.Corps, erreur("mesures non enregistrées"));
  magasin->panne = false;
  EXPECT_EQ(Vider(), 0);
}

TEST_P(MesuresHTTP, SeulUnCompteActifEnvoie) {
  const std::string corps = lot(1, [](int) { return nommee("a"); });
  // A fresh client carries no session token, hence 401 and not 403.
  ReponseHTTP r = Navigateur(*srv).Envoyer("POST", "/v0/mesures", corps);
  EXPECT_EQ(r.Statut, 401);
  EXPECT_EQ(r.Corps, erreur("non connecté"));
  // The session was opened in SetUp, before the suspension, so the 403 shows that the account's
  // state is checked on a session already open.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana));
  r = envoyer(corps);
  EXPECT_EQ(r.Statut, 403);
  EXPECT_EQ(r.Corps, R"({"code":"compte_suspendu","error":"compte suspendu"})"
                     "\n");
  EXPECT_EQ(Vider(), 0);
}

// Each test runs once per store with a fresh fixture; SurPg() in SetUp picks which one is wrapped.
INSTANTIATE_TEST_SUITE_P(Racines, MesuresHTTP, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
