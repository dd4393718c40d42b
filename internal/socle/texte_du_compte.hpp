#pragma once
// The free text one account stores, bounded in all, so that no product of the lists' bounds makes
// an account whose export runs to gigabytes: every text a route bounds (bornes_texte.hpp) that the
// store keeps for its account, in UTF-8 bytes. The store counts it at each write, so that every
// server process sees one count: a replacement counts its new text less the old, a deletion gives
// its bytes back, an erasure forgets the count. A write that would pass the bound stores nothing
// and fails with ErrTexteDuCompte, which the handlers answer as 507 (echec.hpp).
//
// The fields counted, by record (the same on both stores; PostgreSQL counts them by triggers,
// migration 0058):
//   account: first name, e-mail; profile: presentation, gender, zones (label, district), dances
//   (dance, schools), equipment;
//   video: title, outside reference, local reference, dance; marker: label, kind; sheet: tags;
//   teacher: name; teacher link: address; personal place: alias; event: name;
//   card: video reference, label; training: name; playlist: name; track: title, reference;
//   composed session: name; passage: video reference, video title, label, intention;
//   space: name, dance, level, season; invitation: last name, first name, e-mail;
//   ticket projection: form, rate;
//   place: name, district, address, floor, surface; zone: name; announcement: declaration,
//   dance, level sought; application: message; report: comment.
// Left out: what the administrators write (vocabulary, glossary, grants and their reasons), what the
// workers write, and the devices' measurements, which have their own bounds and retention.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"

inline constexpr std::int64_t TexteMaxParCompte = std::int64_t{32} << 20;

inline const ErreurNommee ErrTexteDuCompte{"32 Mio de texte par compte au plus"};
// The SQLSTATE of PostgreSQL's refusal, which the pool reads back as ErrTexteDuCompte.
inline constexpr std::string_view kSqlstateTexteDuCompte = "VK507";

// The bytes of some fields of one record.
inline std::int64_t OctetsDeTexte(std::initializer_list<std::string_view> champs) {
  std::int64_t n = 0;
  for (std::string_view c : champs) { n += static_cast<std::int64_t>(c.size()); }
  return n;
}

// A memory store's counts, one per account, read and written under the store's one lock.
class TextesDesComptes {
 public:
  // Adds `delta` bytes to the account's count (a negative one gives them back). An addition that
  // takes the count past the bound changes nothing and fails with ErrTexteDuCompte; an account
  // already past it (a bound lowered) may still give bytes back.
  std::expected<void, Erreur> Ajuster(const std::string& compteID, std::int64_t delta);
  // Several accounts' deltas, all or none: one of them past the bound changes nothing.
  std::expected<void, Erreur> AjusterEnsemble(const std::map<std::string, std::int64_t>& deltas);
  // The count of an erased account.
  void Oublier(const std::string& compteID) { octets_.erase(compteID); }
  std::int64_t Octets(const std::string& compteID) const;

 private:
  std::map<std::string, std::int64_t, std::less<>> octets_{};
};
