// The notebook's part of an account's and a video's erasure in memory: what the foreign keys do on
// PostgreSQL.
#include "internal/solo/depot_memoire.hpp"

namespace solo {

std::vector<std::string> CarnetsMemoire::VideosDuCompteVerrouille(const std::string& compteID) const {
  std::vector<std::string> ids;
  for (const auto& [vid, v] : mem_.Videos) {
    if (v.CompteID == compteID) { ids.push_back(vid); }
  }
  return ids;
}

// The record with its markers, its sheet and teacher links, its analyses and the settings naming it.
void CarnetsMemoire::OublierVideoVerrouille(const std::string& videoID) {
  auto v = mem_.Videos.find(videoID);
  if (v != mem_.Videos.end()) {
    std::int64_t rendus = TexteDe(v->second);
    if (auto m = mem_.Marqueurs.find(videoID); m != mem_.Marqueurs.end()) { rendus += TexteDe(m->second); }
    if (auto q = mem_.Qualifications.find(videoID); q != mem_.Qualifications.end()) { rendus += TexteDe(q->second); }
    (void)mem_.Textes.Ajuster(v->second.CompteID, -rendus);
    mem_.Videos.erase(v);
  }
  mem_.Marqueurs.erase(videoID);
  mem_.Qualifications.erase(videoID);
  mem_.VideoProfs.erase(videoID);
  std::erase_if(mem_.Analyses, [&](const auto& e) { return e.second.VideoID == videoID; });
  std::erase_if(mem_.Reglages, [&](const auto& e) { return e.second.VideoID == videoID; });
}

namespace {

// Erases the account's entries of `parent` and, for each, its children filed under its identifier.
template <class Parents, class Enfants>
void oublierAvecEnfants(Parents& parent, Enfants& enfants, const std::string& compteID) {
  for (auto it = parent.begin(); it != parent.end();) {
    if (it->second.CompteID != compteID) {
      ++it;
      continue;
    }
    enfants.erase(it->first);
    it = parent.erase(it);
  }
}

}  // namespace

// Its videos are gone already (OublierVideoVerrouille): what is left is the catalogue and practice.
void CarnetsMemoire::OublierCompteVerrouille(const std::string& compteID) {
  const auto duCompte = [&](const auto& e) { return e.second.CompteID == compteID; };
  std::erase_if(mem_.Analyses, duCompte);
  std::erase_if(mem_.Reglages, duCompte);
  std::erase_if(mem_.CarnetFusions, duCompte);
  std::erase_if(mem_.LieuxPerso, duCompte);
  std::erase_if(mem_.Evenements, duCompte);
  oublierAvecEnfants(mem_.Profs, mem_.ProfLiens, compteID);
  mem_.Cartes.EffacerDuCompte(compteID);
  const auto entrainements = mem_.Entrainements.DuCompte(compteID);
  for (const auto& e : *entrainements) {
    for (auto s = mem_.Seances.begin(); s != mem_.Seances.end();) {
      if (s->second.EntrainementID != e->ID) {
        ++s;
        continue;
      }
      mem_.Lots.erase(s->first);
      s = mem_.Seances.erase(s);
    }
  }
  mem_.Entrainements.EffacerDuCompte(compteID);
  oublierAvecEnfants(mem_.Playlists, mem_.Pistes, compteID);
  oublierAvecEnfants(mem_.SeancesComposees, mem_.PassagesComposes, compteID);
}

}  // namespace solo
