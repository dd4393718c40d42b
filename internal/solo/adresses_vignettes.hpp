#pragma once
// What a listing of videos needs to show each thumbnail: a signed read address in the view.
#include <boost/json/fwd.hpp>

#include "internal/socle/erreur.hpp"
#include "internal/video/video.hpp"

namespace solo {

struct AdressesDeVignettes {
  virtual ~AdressesDeVignettes() = default;
  // Adds "url" and "expire_dans_s" to the view's "vignette" object when the thumbnail has arrived
  // and a store is configured; otherwise leaves the view as it is. Never fails.
  virtual void PoserAdresseDeVignette(const Contexte& ctx, const video::Video& v, boost::json::object& vue) = 0;
};

}  // namespace solo
