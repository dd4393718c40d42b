#pragma once
// What a listing of videos needs to show each thumbnail: a signed read address in the view.
#include <boost/json/fwd.hpp>

#include <optional>

#include "internal/socle/erreur.hpp"
#include "internal/video/video.hpp"

namespace solo {

struct AdressesDeVignettes {
  virtual ~AdressesDeVignettes() = default;
  // Adds "url" and "expire_dans_s" to the view's "vignette" object when the thumbnail has arrived
  // and a store is configured; otherwise leaves the view as it is. Never fails.
  virtual void PoserAdresseDeVignette(const Contexte& ctx, const video::Video& v, boost::json::object& vue) = 0;
  // The same address for a view written straight as text; nothing where none would be added.
  virtual std::optional<video::AdresseLecture> AdresseDeVignette(const Contexte& ctx, const video::Video& v) = 0;
};

}  // namespace solo
