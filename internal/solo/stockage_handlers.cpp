#include "internal/solo/stockage_handlers.hpp"

#include <boost/json.hpp>

#include "internal/socle/compte.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"

namespace solo {

namespace {
// The accepted media types in byte order, as the lane announces them.
constexpr std::string_view kTypesTravail[] = {"video/mp4", "video/quicktime", "video/webm"};
constexpr std::string_view kTypesVignette[] = {"image/jpeg", "image/webp"};
constexpr std::int64_t kTailleMaxTravail = 209715200;
constexpr std::int64_t kTailleMaxVignette = 262144;
constexpr int kDepotExpireS = 900;

template <std::size_t N>
boost::json::array liste(const std::string_view (&types)[N]) {
  boost::json::array a;
  for (std::string_view t : types) { a.emplace_back(t); }
  return a;
}
}  // namespace

void HandlersStockage::AnnoncerLaVoieDeDepot(Reponse& w, const Requete&) const {
  boost::json::object o{{"actif", Magasin && Magasin() != nullptr},
                        {"depot_expire_s", kDepotExpireS},
                        {"taille_max_octets", kTailleMaxTravail},
                        {"types_acceptes", liste(kTypesTravail)},
                        {"vignette_taille_max_octets", kTailleMaxVignette},
                        {"vignette_types_acceptes", liste(kTypesVignette)}};
  WriteJSON(w, 200, o);
}

void HandlersStockage::DecompterLeStockage(Reponse& w, const Requete& r, const Compte& c) const {
  auto u = Depot.UsageStockage(r.Ctx(), c.ID);
  if (!u) {
    Journal("usage du stockage ({}) : {}", c.ID, u.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  auto fragment = Bornes.FragmentDuPalier(r.Ctx(), c);
  if (!fragment) {
    Journal("palier du compte ({}) : {}", c.ID, fragment.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  boost::json::object o{{"fichiers", u->Fichiers}, {"volume_octets", u->VolumeOctets}};
  // A fragment key of the same name replaces the count.
  for (const auto& [cle, valeur] : *fragment) { o[cle] = valeur; }
  TrierCles(o);
  WriteJSON(w, 200, o);
}

void EnregistrerRoutesStockage(Multiplexeur& mux, const HandlersStockage& h, Gardes& g) {
  mux.Handle("GET /v0/stockage", [&h](Reponse& w, const Requete& r) { h.AnnoncerLaVoieDeDepot(w, r); });
  mux.Handle("GET /v0/stockage/usage",
             g.Auth([&h](Reponse& w, const Requete& r, const Compte& c) { h.DecompterLeStockage(w, r, c); }));
}

}  // namespace solo
