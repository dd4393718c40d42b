#pragma once
// The object store: video bytes and thumbnails live there, never in the database. The server signs
// time-limited addresses that clients use directly, describes objects after the fact, reads the
// first bytes of one when it must inspect it, and removes them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"

namespace solo {

struct ObjetDepose {
  std::int64_t TailleOctets = 0;
  std::string TypeContenu{};
};

// An upload address and the headers the client must send with its PUT.
struct AdresseDeDepot {
  std::string URL{};
  std::vector<std::pair<std::string, std::string>> EnTetes{};
};

// The most keys one listing page gives and one batch removal takes (S3's own bound for both).
inline constexpr std::size_t ClesParLot = 1000;

// One page of the keys under a prefix, in byte order; `Suite` names the next page, empty on the last.
struct PageDeCles {
  std::vector<std::string> Cles{};
  std::string Suite{};
};

// A key a batch removal left in the store, with the store's reason.
struct RetraitRefuse {
  std::string Cle{};
  std::string Motif{};
};

// Nothing is stored at that key (Decrire); callers compare by identity.
inline constexpr ErreurNommee ErrObjetAbsent{"objet absent du magasin"};

struct MagasinObjets {
  virtual ~MagasinObjets() = default;
  // An address the client may PUT the bytes to until ttl has passed. The content type is not
  // bound by the address: what arrives is checked after the fact.
  virtual std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                                      const std::string& typeContenu, std::chrono::seconds ttl) = 0;
  // An address that writes only an object of that type, sent with "Content-Type" equal to it and
  // no other header required. Where the store can withdraw an address (in memory) it also writes
  // once and at most `tailleMax` bytes, and Retirer of its key withdraws it, so a confirmed copy
  // cannot be replaced through it nor a lane's bound passed; on S3 it stays usable until ttl ends
  // (a size cannot be bound there without asking the client for another header), and what it
  // writes is described at the confirmation or removed by the purge.
  virtual std::expected<AdresseDeDepot, Erreur> URLDepotUnique(const Contexte& ctx, const std::string& cle,
                                                              const std::string& typeContenu,
                                                              [[maybe_unused]] std::int64_t tailleMax,
                                                              std::chrono::seconds ttl) {
    auto url = URLDepot(ctx, cle, typeContenu, ttl);
    if (!url) { return std::unexpected(url.error()); }
    return AdresseDeDepot{.URL = std::move(*url), .EnTetes = {{"Content-Type", typeContenu}}};
  }
  // Reads serve the type the key stands for (the confirmed one), whatever was uploaded.
  virtual std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                        std::chrono::seconds ttl) = 0;
  virtual std::expected<ObjetDepose, Erreur> Decrire(const Contexte& ctx, const std::string& cle) = 0;
  // The first n bytes, fewer when the object is shorter.
  virtual std::expected<std::string, Erreur> LireDebut(const Contexte& ctx, const std::string& cle, std::size_t n) = 0;
  virtual std::expected<void, Erreur> Retirer(const Contexte& ctx, const std::string& cle) = 0;
  // At most ClesParLot keys under `prefixe`, from the page `suite` names (empty: the first).
  virtual std::expected<PageDeCles, Erreur> ListerPrefixe(const Contexte& ctx, const std::string& prefixe,
                                                         const std::string& suite) = 0;
  // At most ClesParLot keys in one call, each as Retirer would (a key that holds nothing is
  // removed). The keys the store kept, with its reasons; an error when the call itself failed, and
  // then nothing is known of any key. Where the store can withdraw an address, those of the keys
  // are withdrawn as by Retirer.
  virtual std::expected<std::vector<RetraitRefuse>, Erreur> RetirerLot(const Contexte& ctx,
                                                                      const std::vector<std::string>& cles) = 0;
};

}  // namespace solo
