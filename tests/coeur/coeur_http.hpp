#pragma once
// The meetings routes through the whole route table over real sockets, on both roots: verified
// members with the current terms, a fake search service the server may be armed with, and the
// exact answer texts.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot_memoire.hpp"
#include "racine/depot_pg.hpp"
#include "tests/support/geocodeur_de_test.hpp"
#include "tests/support/navigateur.hpp"

namespace coeur_http {

inline std::string erreur(std::string_view message) {
  return EncoderJSON(boost::json::object{{"error", message}}) + "\n";
}
inline std::string erreurCode(std::string_view code, std::string_view message) {
  return EncoderJSON(boost::json::object{{"code", code}, {"error", message}}) + "\n";
}
inline std::string texte(const boost::json::object& o) { return EncoderJSON(o) + "\n"; }

class CoeurHTTP : public soutien::RacineHTTP {
 protected:
  // `geocodeur`: the server is armed with the fake search service.
  void Lancer(bool geocodeur) {
    if (geocodeur) { s.geocodeur = std::make_shared<geocodage::Client>(faux.Base()); }
    Demarrer();
  }
  // E-mail and phone verified, current terms accepted.
  Compte Membre(std::string email, std::string prenom) {
    Compte c = Creer(std::move(email), std::move(prenom), true);
    EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, c.ID));
    EXPECT_TRUE(depot->AccepterConditions(ctx, c.ID, "2026-12", true, std::chrono::system_clock::now()));
    return c;
  }
  static boost::json::object Objet(const soutien::ReponseHTTP& r) {
    boost::system::error_code ec;
    auto v = boost::json::parse(r.Corps, ec);
    EXPECT_FALSE(ec) << r.Corps;
    return v.is_object() ? v.as_object() : boost::json::object{};
  }

  soutien::GeocodeurDeTest faux{};
};

inline const auto kRacines =
    ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }), RacinePg<Depot>(NewDepotPg));

}  // namespace coeur_http
