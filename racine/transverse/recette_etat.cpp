// The signed-in account's acceptance state: its videos, those whose working copy arrived, and the
// analyses its own quota counts over each window.
#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot/composite.hpp"
#include "racine/transverse/recette.hpp"

namespace {

namespace json = boost::json;

// JSON key and length of each window: at 15:00, "heure" counts from 14:00 and "jour" from 15:00
// the day before.
constexpr std::array<std::pair<std::string_view, std::chrono::hours>, 2> fenetresDeComptage{{
    {"heure", std::chrono::hours(1)},
    {"jour", std::chrono::hours(24)},
}};

}  // namespace

void HandlersRecette::LireLEtat(Reponse& w, const Requete& r, const Compte& c) const {
  auto videos = Composite.VideosDuCompte(r.Ctx(), c.ID);
  if (!videos) { return RepondreEchec(w, r, videos.error(), "vidéos illisibles"); }
  std::int64_t images = 0;
  for (const video::Video& v : *videos) {
    // An object without a deposit date has not arrived and is not counted.
    if (v.Objet && v.Objet->DeposeLe) { ++images; }
  }
  // Taken once, so that both windows end at the same instant.
  const auto maintenant = std::chrono::system_clock::now();
  json::object analyses;
  for (const auto& [cle, fenetre] : fenetresDeComptage) {
    auto n = Composite.AnalysesDuCompteDepuis(r.Ctx(), c.ID, maintenant - fenetre);
    // One unreadable count fails the whole answer rather than showing a partial one.
    if (!n) { return RepondreEchec(w, r, n.error(), "analyses illisibles"); }
    analyses[cle] = *n;
  }
  std::string persona;
  const std::string email = NormaliserEmail(c.EmailPrincipal);
  for (const Persona& p : personasRecette()) {
    // The address alone is not enough: an account that the run did not create leaves the key
    // empty, as an ordinary account does. The table's addresses are compared as written, so they
    // must already be in normalised form.
    if (p.Email == email && estCompteDePersona(c)) { persona = p.Cle; }
  }
  json::object o;
  o["analyses"] = std::move(analyses);
  o["persona"] = persona;
  o["videos"] = static_cast<std::int64_t>(videos->size());
  o["videos_images"] = images;
  TrierCles(o);
  WriteJSON(w, 200, o);
}
