#pragma once
// A small S3 client over libcurl: presigned addresses, and the HEAD, ranged GET, DELETE, listing
// (ListObjectsV2) and multi-object delete the server sends itself, path-style ("/bucket/key") on
// one endpoint. One handle per call, so one
// client serves any number of threads at once; it holds no state beyond its settings.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "plateforme/client/s3_xml.hpp"
#include "plateforme/client/sigv4.hpp"

namespace plateforme {

// The store answered 404: the object (or the bucket) is not there. Carried with the store's detail.
inline constexpr ErreurNommee ErrS3Introuvable{"objet S3 introuvable"};

struct ParametresS3 {
  PointS3 Point{};
  IdentifiantsSigV4 Identifiants{};
  std::chrono::milliseconds DelaiConnexion{std::chrono::seconds(5)};
  std::chrono::milliseconds DelaiTotal{std::chrono::seconds(30)};
};

struct TeteS3 {
  std::int64_t TailleOctets = 0;
  std::string TypeContenu{};
};

class ClientS3 {
 public:
  explicit ClientS3(ParametresS3 p);

  const ParametresS3& Parametres() const { return p_; }

  std::string Presigner(std::string_view methode, std::string_view bucket, std::string_view cle,
                        std::chrono::seconds ttl, std::chrono::system_clock::time_point t,
                        const PairesSigV4& requete = {}, const PairesSigV4& entetes = {}) const;

  // The context's deadline shortens the total time-out when it is nearer.
  std::expected<TeteS3, Erreur> Tete(const Contexte& ctx, std::string_view bucket, std::string_view cle) const;
  // Bytes 0..n-1, fewer when the object is shorter; never more than n are read off the wire.
  std::expected<std::string, Erreur> LireDebut(const Contexte& ctx, std::string_view bucket, std::string_view cle,
                                               std::size_t n) const;
  std::expected<void, Erreur> Supprimer(const Contexte& ctx, std::string_view bucket, std::string_view cle) const;
  // One page of at most `max` keys under `prefixe`, from the page `suite` names (empty: the first).
  std::expected<PageListeeS3, Erreur> Lister(const Contexte& ctx, std::string_view bucket, std::string_view prefixe,
                                            std::string_view suite, int max) const;
  // A multi-object delete (at most 1,000 keys, S3's bound) in quiet mode, with the Content-MD5 S3
  // requires of it: the keys the store kept.
  std::expected<std::vector<RefusDeRetraitS3>, Erreur> SupprimerLot(const Contexte& ctx, std::string_view bucket,
                                                                   const std::vector<std::string>& cles) const;

 private:
  ParametresS3 p_;
};

}  // namespace plateforme
