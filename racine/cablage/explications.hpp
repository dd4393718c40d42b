#pragma once
// The playback settings routes over the server: the store, the video ownership check and the
// teacher ownership check of the notebook.
#include <optional>
#include <string>

#include "internal/solo/reglages_lecture_handlers.hpp"

struct Serveur;
namespace solo { struct HandlersM16; }

// The caller's teacher from the path, resolved through merges by the notebook's own check, or its
// 404 "prof introuvable".
class profsDuCompte final : public solo::ProfsDuCompte {
 public:
  explicit profsDuCompte(solo::HandlersM16& carnet) : carnet_(carnet) {}
  std::expected<std::string, Refus> MienParLURL(const Requete& r, const Compte& c) override;

 private:
  solo::HandlersM16& carnet_;
};

// Step 15 of the route table.
void enregistrerRoutesReglagesLecture(Multiplexeur& mux, Serveur& s);
