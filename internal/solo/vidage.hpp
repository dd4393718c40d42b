#pragma once
// The orphan-object journal as the removers of stored objects see it: a key the store could not
// remove is noted there, so that a later purge can still take it away; a prefix is noted when what
// lies under it is not known (the store could not list it, or there is no store). And the
// emptying of a video's or an account's objects, which writes to it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/video/video.hpp"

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

// What removing the keys under a prefix did.
struct BilanDuPrefixe {
  std::int64_t Retirees = 0;              // keys the store let go
  std::vector<RetraitRefuse> Gardees{};   // keys it kept, with its reasons
  std::optional<Erreur> Interruption{};   // a listing or a batch failed: what is left there is unknown
};

// Every key the store lists under `prefixe`, page by page, each page removed in one batch, and
// then those of `enPlus` it did not list, in batches too: keys the records name that a listing
// may not show (a reservation whose bytes have not arrived, whose address the in-memory store
// withdraws; a key outside the prefix). Stops at the first listing or batch that fails.
BilanDuPrefixe RetirerSousPrefixe(const Contexte& ctx, MagasinObjets& magasin, const std::string& prefixe,
                                  const std::vector<std::string>& enPlus);

// RetirerSousPrefixe with the journal: each key kept is noted with the store's reason; the prefix
// is noted when the removal was cut short, or when there is no store (`magasin` null: then only
// the keys of `enPlus` outside the prefix are noted beside it). Fails only when a note cannot be
// written; `occasion` says who asked ("la suppression du compte", ...).
std::expected<void, Erreur> ViderLePrefixe(const Contexte& ctx, const std::string& occasion, const std::string& prefixe,
                                           const std::vector<std::string>& enPlus, MagasinObjets* magasin,
                                           JournalDesOrphelins& journal);

// Removes from the store what the video's records say may be there (ClesAVider, with `signees`
// as ClesSigneesDe read them), in one batch; a video whose records say nothing costs no call. For
// a video recorded before its signed keys were kept, its prefix is emptied as ViderLePrefixe does.
// Each key that stays (the store refused, or there is no store: `magasin` null) is logged and
// noted with its reason. Fails only when a note cannot be written, at once. The video's record is
// not touched; `occasion` says who asked ("la suppression de la vidéo", ...).
std::expected<void, Erreur> ViderDuMagasin(const Contexte& ctx, const std::string& occasion, const video::Video& v,
                                           const std::optional<std::vector<std::string>>& signees,
                                           MagasinObjets* magasin, JournalDesOrphelins& journal);

// "u/" + account + "/": every object of the account lies under it; and a video's, under it + video + "/".
std::string PrefixeDuCompte(std::string_view compteID);
std::string PrefixeDeLaVideo(std::string_view compteID, std::string_view videoID);

}  // namespace solo
