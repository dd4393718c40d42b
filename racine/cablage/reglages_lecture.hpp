#pragma once
// The playback settings routes over the server: the store, the video ownership check and the
// teacher ownership check of the notebook.
#include <expected>
#include <string>

#include "internal/solo/profs.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"

struct Serveur;

// The caller's teacher from the path, resolved through merges by the notebook's own check, or its
// 404 "prof introuvable".
class profsDuCompte final : public solo::ProfsDuCompte {
 public:
  explicit profsDuCompte(solo::ProfsResolus& resolus) : resolus_(resolus) {}
  std::expected<std::string, Refus> MienParLURL(const Requete& r, const Compte& c) override;

 private:
  solo::ProfsResolus& resolus_;
};

// Step 15 of the route table.
void enregistrerRoutesReglagesLecture(Multiplexeur& mux, Serveur& s);
