#pragma once
// The emptying of a video's or an account's objects in the store: what the records name, or what
// the store lists under a prefix, removed in batches; what stays is noted in the orphan journal.
// The store's listing is not trusted: it is read for a bounded number of pages, and a key it gives
// outside the prefix asked for is never removed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/plafonds.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "internal/solo/orphelins.hpp"
#include "internal/solo/vocabulaires.hpp"
#include "internal/video/video.hpp"

namespace solo {

// The most keys one video may hold in the store: a working copy and a thumbnail per accepted type
// (a lane that moved to another type may have left the old key), and the analysis's excerpt.
inline constexpr std::size_t ClesMaxParVideo = TypesAcceptes.size() + TypesVignetteAcceptes.size() + 1;
// The most pages a listing of an account's prefix needs: every video the account may hold, each
// at ClesMaxParVideo keys, in full pages of ClesParLot (60 pages). A store that is still paging past
// them is not listing what an account can hold there: the listing stops and the prefix stays noted.
inline constexpr std::size_t PagesMaxDuPrefixe =
    (static_cast<std::size_t>(PlafondsDesListes{}.Videos.Limite) * ClesMaxParVideo + ClesParLot - 1) / ClesParLot;

// What removing the keys under a prefix did.
struct BilanDuPrefixe {
  std::int64_t Retirees = 0;             // keys the store let go
  std::vector<RetraitRefuse> Gardees{};  // keys it kept, with its reasons
  std::optional<Erreur> Interruption{};  // a listing or a batch failed: what is left there is unknown
};

// Every key the store lists under `prefixe`, page by page, each page removed in batches, and
// then those of `enPlus` it did not list, in batches too: keys the records name that a listing
// may not show (a reservation whose bytes have not arrived, whose address the in-memory store
// withdraws; a key outside the prefix). A key listed outside `prefixe` is logged and left there.
// Stops at the first listing or batch that fails, and at a listing that hands back a page token
// it gave before or pages on past PagesMaxDuPrefixe (an Interruption too).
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

}  // namespace solo
