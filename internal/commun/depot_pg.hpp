/*
 * Declares the vocabulary's storage over a connection pool, with the dance and glossary interfaces
 * joined in one class. The object keeps no rows of its own: its state is in the database. Erasure
 * stands apart, as a static method working in a transaction that the caller supplies.
 */
#pragma once
// The vocabulary area's PostgreSQL repository.
#include "internal/commun/danses.hpp"
#include "internal/commun/glossaire.hpp"

namespace pg { class Pool; class Transaction; }

namespace commun {

// The interfaces are virtual bases, so a class that also inherits them by another path has a
// single copy of each.
class VocabulairePg : public virtual DepotDanses, public virtual DepotGlossaire {
 public:
  explicit VocabulairePg(pg::Pool& pool) : pool_(pool) {}

  // DepotDanses
  std::expected<std::vector<Danse>, Erreur> Danses(const Contexte& ctx) override;
  std::expected<VocabulaireComplet, Erreur> ToutesLesDanses(const Contexte& ctx) override;
  std::expected<std::int64_t, Erreur> VersionDanses(const Contexte& ctx) override;
  std::expected<void, Erreur> PromouvoirDanse(const Contexte& ctx, const Danse& d) override;
  std::expected<void, Erreur> RattacherAliasDanse(const Contexte& ctx, const std::string& cle,
                                                  const std::string& libelle, const std::string& cible) override;
  std::expected<void, Erreur> EcarterDanse(const Contexte& ctx, const DanseEcartee& e) override;
  // Answered from the video table, grouped by dance and account.
  std::expected<std::vector<PaireDanseCompte>, Erreur> PairesDanseCompte(const Contexte& ctx) override;

  // DepotGlossaire
  std::expected<std::vector<TermeGlossaire>, Erreur> TermesGlossaire(const Contexte& ctx) override;
  std::expected<TermeGlossaire, Erreur> AjouterTermeGlossaire(const Contexte& ctx, const TermeGlossaire& t) override;
  std::expected<bool, Erreur> ActiverTermeGlossaire(const Contexte& ctx, const std::string& id, bool actif) override;
  std::expected<VersionGlossaire, Erreur> PublierGlossaire(const Contexte& ctx, const std::string& auteur) override;
  std::expected<std::optional<PublicationGlossaire>, Erreur> GlossairePublie(const Contexte& ctx) override;
  std::expected<std::vector<VersionGlossaire>, Erreur> VersionsGlossaire(const Contexte& ctx) override;

  // The erasure's part in this area, in the erasure's transaction (depot_pg_oubli.cpp).
  static std::expected<void, Erreur> OublierCompte(pg::Transaction& tx, const std::string& compteID);

 private:
  // Held by reference and not owned: the pool must outlive this repository.
  pg::Pool& pool_;
};

}  // namespace commun
