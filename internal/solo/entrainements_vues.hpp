#pragma once
// The views of cards, trainings and training sessions, shared by their routes and the export.
#include <boost/json/fwd.hpp>

#include <vector>

#include "internal/solo/entrainements.hpp"

namespace solo {

boost::json::object CarteVue(const Carte& c);
// The attached playlist is not shown.
boost::json::object EntrainementVue(const Entrainement& e);
// The session with its lot: each entry is its card's view with its rank and result; an entry
// whose card is not among `cartes` is left out.
boost::json::object SeanceEntrainementVue(const SeanceEntrainement& s, const std::vector<LotCarte>& lot,
                                          const std::vector<Carte>& cartes);

}  // namespace solo
