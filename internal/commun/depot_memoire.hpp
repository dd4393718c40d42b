#pragma once
// The vocabulary area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/commun/danses.hpp"
#include "internal/commun/glossaire.hpp"

namespace commun {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // By recall key; the composite memory repository seeds it with DansesAmorcees.
  std::map<std::string, Danse> Danses{};
  std::map<std::string, DanseEcartee> DansesEcartees{};  // by recall key
  std::map<std::string, TermeGlossaire> TermesGlossaire{};  // by term identifier
  std::vector<VersionGlossaire> VersionsGlossaire{};  // in publication order
  std::vector<std::vector<TermePublie>> PhotosGlossaire{};  // the n-th is the n-th publication's
};

// The pairs of the harvest read the videos, which are the notebook's: the composite repository
// meets PairesDanseCompte.
class VocabulaireMemoire : public virtual DepotDanses, public virtual DepotGlossaire {
 public:
  explicit VocabulaireMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotDanses
  std::expected<std::vector<Danse>, Erreur> Danses(const Contexte& ctx) override;
  std::expected<VocabulaireComplet, Erreur> ToutesLesDanses(const Contexte& ctx) override;
  std::expected<std::int64_t, Erreur> VersionDanses(const Contexte& ctx) override;
  std::expected<void, Erreur> PromouvoirDanse(const Contexte& ctx, const Danse& d) override;
  std::expected<void, Erreur> RattacherAliasDanse(const Contexte& ctx, const std::string& cle,
                                                  const std::string& libelle, const std::string& cible) override;
  std::expected<void, Erreur> EcarterDanse(const Contexte& ctx, const DanseEcartee& e) override;

  // DepotGlossaire
  std::expected<std::vector<TermeGlossaire>, Erreur> TermesGlossaire(const Contexte& ctx) override;
  std::expected<TermeGlossaire, Erreur> AjouterTermeGlossaire(const Contexte& ctx, const TermeGlossaire& t) override;
  std::expected<bool, Erreur> ActiverTermeGlossaire(const Contexte& ctx, const std::string& id, bool actif) override;
  std::expected<VersionGlossaire, Erreur> PublierGlossaire(const Contexte& ctx, const std::string& auteur) override;
  std::expected<std::optional<PublicationGlossaire>, Erreur> GlossairePublie(const Contexte& ctx) override;
  std::expected<std::vector<VersionGlossaire>, Erreur> VersionsGlossaire(const Contexte& ctx) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  // The account is known here by its address only.
  void OublierCompteVerrouille(const std::string& email);

 private:
  EtatMemoire& mem_;
};

}  // namespace commun
