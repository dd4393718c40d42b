#pragma once
// The object store: video bytes and thumbnails live there, never in the database. The server signs
// time-limited addresses that clients use directly, describes objects after the fact, reads the
// first bytes of one when it must inspect it, and removes them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "internal/socle/erreur.hpp"

namespace solo {

struct ObjetDepose {
  std::int64_t TailleOctets = 0;
  std::string TypeContenu{};
};

// Nothing is stored at that key (Decrire); callers compare by identity.
inline constexpr ErreurNommee ErrObjetAbsent{"objet absent du magasin"};

struct MagasinObjets {
  virtual ~MagasinObjets() = default;
  // An address the client may PUT the bytes to until ttl has passed. The content type is not
  // bound by the address: what arrives is checked after the fact.
  virtual std::expected<std::string, Erreur> URLDepot(const Contexte& ctx, const std::string& cle,
                                                      const std::string& typeContenu, std::chrono::seconds ttl) = 0;
  virtual std::expected<std::string, Erreur> URLLecture(const Contexte& ctx, const std::string& cle,
                                                        std::chrono::seconds ttl) = 0;
  virtual std::expected<ObjetDepose, Erreur> Decrire(const Contexte& ctx, const std::string& cle) = 0;
  // The first n bytes, fewer when the object is shorter.
  virtual std::expected<std::string, Erreur> LireDebut(const Contexte& ctx, const std::string& cle, std::size_t n) = 0;
  virtual std::expected<void, Erreur> Retirer(const Contexte& ctx, const std::string& cle) = 0;
};

}  // namespace solo
