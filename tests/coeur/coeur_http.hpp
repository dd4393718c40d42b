#pragma once
// The meetings routes through the whole route table over real sockets, on both roots: verified
// members with the current terms, a fake search service the server may be armed with, and the
// exact answer texts.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/identifiants.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/geocodeur_de_test.hpp"
#include "racine/cablage/candidatures.hpp"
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

// The announcement, application and training session routes under a request clock the test sets,
// started near the real time: announcements are published at the stores' own clock.
class RencontresHTTP : public CoeurHTTP {
 protected:
  using Instant = std::chrono::system_clock::time_point;

  void DemarrerAvecHorloge() {
    Demarrer([this](Serveur& srv, plateforme::Routeur& m) {
      auto horloge = [this] { return Instant{std::chrono::microseconds(fige.load())}; };
      enregistrerRoutesAnnonces(m, srv, horloge);
      enregistrerRoutesCandidatures(m, srv, horloge);
    });
    kT0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    Figer(kT0);
  }
  void Figer(Instant t) { fige = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count(); }
  // Publishes from the video in the zone, with one slot 72 hours after kT0, and answers the
  // announcement's public identifier.
  std::string PublierDepuis(soutien::Navigateur& n, const std::string& video, const std::string& zone,
                            const boost::json::object& extra = {}) {
    boost::json::object o{{"video_id", EncoderID(Domaine::Video, video)},
                          {"declaration_contexte", "cours du jeudi"},
                          {"danse", "salsa"},
                          {"ambiance", "on_decouvre_ensemble"},
                          {"zone_id", EncoderID(Domaine::Zone, zone)},
                          {"creneaux", boost::json::array{boost::json::object{
                                           {"debut", TempsRFC3339(kT0 + std::chrono::hours(72))}}}}};
    for (const auto& [k, v] : extra) { o[k] = v; }
    auto r = n.Envoyer("POST", "/v0/annonces", texte(o));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return boost::json::value_to<std::string>(Objet(r)["id"]);
  }

  std::atomic<long long> fige{0};
  Instant kT0{};
};

inline const auto kRacines =
    ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }), RacinePg<Depot>(NewDepotPg));

}  // namespace coeur_http
