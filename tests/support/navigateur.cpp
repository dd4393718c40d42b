/*
 * Drives the server under test as a browser would, and builds that server for each test. SetUp
 * prepares the store and the signing key, Demarrer then wraps the routes and starts listening, and
 * only after that can a Navigateur be made, since it points at the running server. Sessions come
 * either from answers' cookies or straight from OuvrirSessionDeTest.
 */
#include "tests/support/navigateur.hpp"

#include <gtest/gtest.h>

#include "internal/socle/http.hpp"
#include "racine/enveloppes.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/routes.hpp"

namespace soutien {

std::optional<std::string> CookieSession(const ReponseHTTP& r) {
  for (const std::string& c : r.Valeurs("Set-Cookie")) {
    if (c.starts_with("velkor_session=")) {
      const auto debut = c.find('=') + 1;
      // In "velkor_session=abc; Path=/" the value starts at 15 and the ';' is at 18, giving "abc".
      // An expired cookie gives an empty string, distinct from the nullopt of an answer that sets
      // none.
      return c.substr(debut, c.find(';') - debut);
    }
  }
  return std::nullopt;
}

ReponseHTTP Navigateur::Envoyer(std::string_view methode, std::string_view cible, std::string_view corps,
                                EnTetesHTTP entetes) {
  if (!jeton_.empty()) { entetes.emplace_back("Cookie", "velkor_session=" + jeton_); }
  if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
  auto r = serveur_->Envoyer(methode, cible, entetes, corps);
  if (!r) {
    ADD_FAILURE() << methode << " " << cible << " : " << r.error();
    return {};
  }
  // An expired cookie comes back with an empty value: the browser forgets it.
  if (auto c = CookieSession(*r)) { jeton_ = *c; }
  return *r;
}

void RacineHTTP::SetUp() {
  ContratRacine<Depot>::SetUp();
  // A fatal assertion leaves only the function it is in, so without this check the code below
  // would go on to dereference a depot that may not be set.
  if (HasFatalFailure()) { return; }
  s.poserDepot(*depot);
  s.cookieSecure = false;
  auto cle = cleDesFlux(ctx, *depot);
  ASSERT_TRUE(cle) << cle.error().Message();
  s.cleFlux = *cle;
}

void RacineHTTP::Demarrer(std::function<void(Serveur&, plateforme::Routeur&)> enregistrer) {
  Handler racine;
  if (enregistrer) {
    enregistrer(s, mux);
    racine = mux.CommeHandler();
  } else {
    racine = routes(s, mux);
  }
  // The routes are wrapped before the server exists because the CORS settings this returns go into
  // the options it is built with.
  RacineServie servie = armerCORS(origineCORS, std::move(racine));
  plateforme::OptionsServeur options;
  options.CORS = std::move(servie.CORS);
  http = std::make_unique<ServeurDeTest>(std::move(servie.Racine), options);
}

Compte RacineHTTP::Creer(std::string email, std::string prenom, bool emailVerifie) {
  Compte c;
  c.Prenom = c.InitialePublique = std::move(prenom);
  c.EmailPrincipal = std::move(email);
  c.Statut = "cree";
  auto cree = depot->CreerCompte(ctx, c);
  EXPECT_TRUE(cree) << cree.error().Message();
  if (!cree) { return {}; }
  if (emailVerifie) {
    EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, cree->ID));
    // Marking the address changes the store, not this copy, so the field is set by hand to keep
    // the returned account in step.
    cree->EmailVerifie = true;
  }
  return *cree;
}

Navigateur RacineHTTP::ConnecterDirectement(const std::string& compteID, std::string userAgent) {
  Navigateur n = NouveauNavigateur();
  n.PoserJeton(OuvrirSessionDeTest(s, ctx, compteID, std::move(userAgent)));
  return n;
}

std::string OuvrirSessionDeTest(const Serveur& s, const Contexte& ctx, const std::string& compteID,
                                std::string userAgent) {
  Requete r;
  if (!userAgent.empty()) { r.EnTetesRecus = {{"User-Agent", std::move(userAgent)}}; }
  auto ouverte = s.ouvrirSession(ctx, r, compteID);
  EXPECT_TRUE(ouverte) << ouverte.error().Message();
  // After a failed opening the cookie is empty: find gives npos, adding 1 wraps to 0, and the
  // token returned is empty.
  const std::string cookie = ouverte.value_or("");
  const auto debut = cookie.find('=') + 1;
  return cookie.substr(debut, cookie.find(';') - debut);
}

}  // namespace soutien
