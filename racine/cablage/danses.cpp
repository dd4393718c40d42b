/*
 * Mounts the dance vocabulary routes over the server's store, and gives the in-memory store its
 * reading of the dance texts carried by videos.
 */
#include "racine/cablage/danses.hpp"

#include <map>
#include <memory>
#include <utility>

#include "internal/commun/danses.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

void enregistrerRoutesDanses(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<commun::HandlersDanses>(commun::HandlersDanses{*s.depot, s.moissonDanses});
  multiplexeurQuiRetient m(mux, groupe);
  commun::EnregistrerRoutesDanses(m, *groupe, s);
}

// One pair per exact text and account, with that account's earliest video carrying it.
std::expected<std::vector<commun::PaireDanseCompte>, Erreur> DepotMemoire::PairesDanseCompte(const Contexte&) {
  std::lock_guard verrou(etat.Mu);
  // The ordered map also fixes the order of the result: by text, then by account, whatever order
  // the videos are walked in.
  std::map<std::pair<std::string, std::string>, commun::Instant> premieres;
  for (const auto& [id, v] : etat.Solo.Videos) {
    // Trimming serves this test alone: the key below keeps the text untouched, so two spellings
    // that differ by a space stay two pairs.
    if (RognerEspaces(v.Danse).empty()) { continue; }
    // An existing entry is left as it was, hence the comparison that follows: videos of day 5, day
    // 3 and day 4 end with day 3.
    auto [it, nouvelle] = premieres.try_emplace({v.Danse, v.CompteID}, v.CreeLe);
    if (!nouvelle && v.CreeLe < it->second) { it->second = v.CreeLe; }
  }
  std::vector<commun::PaireDanseCompte> paires;
  paires.reserve(premieres.size());
  for (const auto& [cle, t] : premieres) { paires.push_back({cle.first, cle.second, t}); }
  return paires;
}
