#pragma once
// The orphan-object journal as the removers of stored objects see it: a key the store could not
// remove is noted there, so that a later purge can still take it away; a prefix is noted when what
// lies under it is not known (the store could not list it, or there is no store). The emptying
// that writes to it stands in vidage.hpp.
#include <expected>
#include <string>

#include "internal/socle/erreur.hpp"

namespace solo {

struct JournalDesOrphelins {
  virtual ~JournalDesOrphelins() = default;
  // A key already noted keeps its first reason; fails only when the write itself fails.
  virtual std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                         const std::string& motif) = 0;
  // The same for every key under `prefixe`, whatever the store lists there when it is purged.
  virtual std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                           const std::string& motif) = 0;
};

}  // namespace solo
