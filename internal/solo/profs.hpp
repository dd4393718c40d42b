#pragma once
// The account's private notebook of teachers: names the dancer writes (never accounts), unique per
// account by recall key, each with a few private links to the teacher's pages.
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/nom_pris.hpp"  // ErrNomPris

namespace solo {

struct Prof {
  std::string ID{};
  std::string CompteID{};
  std::string Nom{};  // as written, trimmed
  std::chrono::system_clock::time_point CreeLe{};
};

struct LienProf {
  std::string ID{};  // never shown
  std::string ProfID{};
  std::string Plateforme{};  // one of plateformesLienProf
  std::string URL{};         // as typed, trimmed
  int Rang = 0;              // position in the teacher's list, 0 first
};

struct DepotProfs {
  virtual ~DepotProfs() = default;
  // Reads only CompteID and Nom; the result carries the new identifier and creation time.
  virtual std::expected<Prof, Erreur> CreerProf(const Contexte& ctx, const Prof& p) = 0;
  // In teacher order.
  virtual std::expected<std::vector<Prof>, Erreur> ProfsDuCompte(const Contexte& ctx, const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), a teacher's links counted in its bytes.
  virtual std::expected<DebutDeListe<Prof>, Erreur> DebutProfsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                       const BornePage& b) = 0;
  virtual std::expected<std::vector<Prof>, Erreur> ProfsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                               const BornePage& b) = 0;
  // Whoever owns it: callers check the owner.
  virtual std::expected<std::optional<Prof>, Erreur> ProfParID(const Contexte& ctx, const std::string& id) = 0;
  // The teacher's own recall key is no conflict. An unknown identifier changes nothing, no error.
  virtual std::expected<void, Erreur> RenommerProf(const Contexte& ctx, const std::string& id,
                                                   const std::string& nom) = 0;
  // The teacher leaves every sheet's teacher list, its teacher-scope setting and its links go.
  // An unknown identifier is no error.
  virtual std::expected<void, Erreur> SupprimerProf(const Contexte& ctx, const std::string& id) = 0;
  // The whole list or nothing; ranks are list positions, every link gets a new identifier.
  virtual std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                         const std::string& profID,
                                                         const std::vector<LienProf>& liens) = 0;
  // Teacher identifier to its links in rank order; teachers without links are absent.
  virtual std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) = 0;
  // The same for those of the account's teachers only.
  virtual std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfs(
      const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) = 0;
};

// What the teachers' list and link routes read of the links.
struct LiensDeProfs {
  virtual ~LiensDeProfs() = default;
  virtual std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) = 0;
  // The same for those of the account's teachers only.
  virtual std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfs(
      const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) = 0;
  virtual std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                         const std::string& profID,
                                                         const std::vector<LienProf>& liens) = 0;
};

// A teacher's identifier as a device may still hold it: the teacher itself when it is the account's,
// else the account's survivor of a merge that absorbed it, else none (a store failure counts as none).
struct ProfsResolus {
  virtual ~ProfsResolus() = default;
  virtual std::optional<Prof> ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                           const std::string& profID) = 0;
};

// A before b: normalised names byte by byte, then identifiers.
bool ordreProf(const Prof& a, const Prof& b);

}  // namespace solo
