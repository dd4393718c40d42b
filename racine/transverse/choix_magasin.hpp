#pragma once
// The object store chosen at start-up: the S3-compatible adapter, or the in-memory store, or none.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/solo/magasin_objets.hpp"
#include "racine/config.hpp"

namespace plateforme { class ClientS3; }
class magasinMemoire;

// Addresses are signed with the public endpoint's client, so they name what browsers reach; the
// server's own calls go through the internal endpoint (the same client when none is configured).
class stockageMinio : public solo::MagasinObjets {
 public:
  stockageMinio(std::shared_ptr<const plateforme::ClientS3> signeur,
                std::shared_ptr<const plateforme::ClientS3> serveur, std::string bucket);

  // MagasinObjets
  std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                              const std::string& typeContenu, std::chrono::seconds ttl) override;
  std::expected<solo::AdresseDeDepot, Erreur> URLDepotUnique(const Contexte& ctx, const std::string& cle,
                                                            const std::string& typeContenu, std::int64_t tailleMax,
                                                            std::chrono::seconds ttl) override;
  std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                std::chrono::seconds ttl) override;
  std::expected<solo::ObjetDepose, Erreur> Decrire(const Contexte& ctx, const std::string& cle) override;
  std::expected<std::string, Erreur> LireDebut(const Contexte& ctx, const std::string& cle, std::size_t n) override;
  std::expected<void, Erreur> Retirer(const Contexte& ctx, const std::string& cle) override;
  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte& ctx, const std::string& prefixe,
                                                       const std::string& suite) override;
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte& ctx,
                                                                    const std::vector<std::string>& cles) override;

  const std::shared_ptr<const plateforme::ClientS3> signeur;
  const std::shared_ptr<const plateforme::ClientS3> serveur;
  const std::string bucket;
};

// An S3 client for an http(s) endpoint: its host and port are addressed, its path ignored.
std::expected<std::shared_ptr<const plateforme::ClientS3>, Erreur> clientMinio(std::string_view brut,
                                                                               std::string_view acces,
                                                                               std::string_view secret,
                                                                               std::string_view region);
// Null without MINIO_ENDPOINT. Nothing is sent to the store: a wrong bucket shows only when used.
std::expected<std::unique_ptr<stockageMinio>, Erreur> configurerStockage(const Environnement& env);

// What start-up arms: the S3 store, else the in-memory one when asked for, else none; and the lines
// to log, in order.
struct StockageArme {
  std::unique_ptr<solo::MagasinObjets> Magasin{};
  // The same object as Magasin when it is the in-memory store, whose routes are then registered.
  magasinMemoire* Memoire = nullptr;
  std::vector<std::string> Lignes{};
};
StockageArme armerStockage(const Environnement& env, std::string_view adresseEcoute);
