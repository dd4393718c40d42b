#pragma once
// The orphan-object journal as the removers of stored objects see it: a key the store could not
// remove is noted there, so that a later purge can still take it away. And the emptying of a
// video's objects, which writes to it.
#include <expected>
#include <string>

#include "internal/socle/erreur.hpp"
#include "internal/video/video.hpp"

namespace solo {

struct JournalDesOrphelins {
  virtual ~JournalDesOrphelins() = default;
  // A key already noted keeps its first reason; fails only when the write itself fails.
  virtual std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                         const std::string& motif) = 0;
};

struct MagasinObjets;

// Removes from the store every key the video's lanes may have held (ClesPossibles), whatever its
// state: a reserved key may hold bytes that arrived unconfirmed, a key a lane left bytes written
// through an address signed before. Each key that stays (the store refused, or there is no store:
// `magasin` null) is logged and noted with its reason. Fails only when a note cannot be written,
// at once: the keys after it are left untouched, those before it stay removed. The video's record
// is not touched; `occasion` says who asked ("la suppression de la vidéo", ...).
std::expected<void, Erreur> ViderDuMagasin(const Contexte& ctx, const std::string& occasion, const video::Video& v,
                                           MagasinObjets* magasin, JournalDesOrphelins& journal);

}  // namespace solo
