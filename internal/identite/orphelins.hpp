#pragma once
// The orphan-object journal as the back office reads and purges it. Entries carry no account: they
// outlive the account whose object they name, and hold nothing personal beyond the object path.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace identite {

struct ObjetOrphelin {
  std::string Cle{};    // the object's key in the store; one entry per key
  std::string Motif{};  // why its removal failed, as the remover wrote it
  std::chrono::system_clock::time_point CreeLe{};  // when the key was first noted
  // The entry stands for every key the store lists under Cle, a prefix: what lay there was not
  // known when it was noted.
  bool Prefixe = false;
};

struct DepotOrphelins {
  virtual ~DepotOrphelins() = default;
  // A key already noted keeps its first reason and time.
  virtual std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                         const std::string& motif) = 0;
  // The same for a prefix (an entry with Prefixe set).
  virtual std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                           const std::string& motif) = 0;
  // Oldest first.
  virtual std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelins(const Contexte& ctx) = 0;
  // The same journal a page at a time, its entries named by their keys (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<ObjetOrphelin>, Erreur> DebutObjetsOrphelins(const Contexte& ctx,
                                                                                  const BornePage& b) = 0;
  virtual std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelinsParCles(const Contexte& ctx,
                                                                                   const std::vector<std::string>& cles,
                                                                                   const BornePage& b) = 0;
  // A key that is not noted is no error.
  virtual std::expected<void, Erreur> SupprimerObjetOrphelin(const Contexte& ctx, const std::string& cle) = 0;
};

}  // namespace identite
