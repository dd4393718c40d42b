#pragma once
// The account's personal places and events, and the cloud of its tags: private notebooks the
// qualification sheets point at. Names are unique per account by recall key.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/nom_pris.hpp"

namespace solo {

// Where a video was shot, as the dancer calls it: a word, never an address.
struct LieuPerso {
  std::string ID{};
  std::string CompteID{};
  std::string Alias{};  // trimmed
  std::chrono::system_clock::time_point CreeLe{};
};

// A day is held as the instant of its midnight UTC.
struct Evenement {
  std::string ID{};
  std::string CompteID{};
  std::string Nom{};  // trimmed
  std::optional<std::chrono::system_clock::time_point> DebutLe{};
  std::optional<std::chrono::system_clock::time_point> FinLe{};
  std::chrono::system_clock::time_point CreeLe{};
};

// One tag and the number of the account's sheets that carry it.
struct Etiquette {
  std::string Libelle{};
  std::int64_t Nb = 0;
};

struct DepotCarnetsPerso {
  virtual ~DepotCarnetsPerso() = default;
  // Reads CompteID and Alias; ErrNomPris when the account already has that recall key.
  virtual std::expected<LieuPerso, Erreur> CreerLieuPerso(const Contexte& ctx, const LieuPerso& l) = 0;
  // By lower-cased alias.
  virtual std::expected<std::vector<LieuPerso>, Erreur> LieuxPersoDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<LieuPerso>, Erreur> DebutLieuxPersoDuCompte(const Contexte& ctx,
                                                                                 const std::string& compteID,
                                                                                 const BornePage& b) = 0;
  virtual std::expected<std::vector<LieuPerso>, Erreur> LieuxPersoParIDs(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) = 0;
  // Whoever owns it: callers check the owner.
  virtual std::expected<std::optional<LieuPerso>, Erreur> LieuPersoParID(const Contexte& ctx,
                                                                         const std::string& id) = 0;
  // ErrNomPris when another place of its account has that recall key; no such place changes nothing.
  virtual std::expected<void, Erreur> RenommerLieuPerso(const Contexte& ctx, const std::string& id,
                                                        const std::string& alias) = 0;
  // The sheets that name it lose their place first.
  virtual std::expected<void, Erreur> SupprimerLieuPerso(const Contexte& ctx, const std::string& id) = 0;

  // Reads CompteID, Nom, DebutLe and FinLe; ErrNomPris as for places.
  virtual std::expected<Evenement, Erreur> CreerEvenement(const Contexte& ctx, const Evenement& e) = 0;
  // By lower-cased name.
  virtual std::expected<std::vector<Evenement>, Erreur> EvenementsDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) = 0;
  virtual std::expected<DebutDeListe<Evenement>, Erreur> DebutEvenementsDuCompte(const Contexte& ctx,
                                                                                 const std::string& compteID,
                                                                                 const BornePage& b) = 0;
  virtual std::expected<std::vector<Evenement>, Erreur> EvenementsParIDs(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) = 0;
  virtual std::expected<std::optional<Evenement>, Erreur> EvenementParID(const Contexte& ctx,
                                                                         const std::string& id) = 0;
  // Writes the name and both days (an absent day clears it); ErrNomPris as for a rename.
  virtual std::expected<void, Erreur> MajEvenement(const Contexte& ctx, const Evenement& e) = 0;
  virtual std::expected<void, Erreur> SupprimerEvenement(const Contexte& ctx, const std::string& id) = 0;

  // By count descending, then label.
  virtual std::expected<std::vector<Etiquette>, Erreur> EtiquettesDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) = 0;
  // The same cloud a page at a time, each tag named by its label: a page counts its tags again, and
  // leaves out those no sheet of the account carries any more.
  virtual std::expected<DebutDeListe<Etiquette>, Erreur> DebutEtiquettesDuCompte(const Contexte& ctx,
                                                                                 const std::string& compteID,
                                                                                 const BornePage& b) = 0;
  virtual std::expected<std::vector<Etiquette>, Erreur> EtiquettesParLibelles(const Contexte& ctx,
                                                                              const std::string& compteID,
                                                                              const std::vector<std::string>& libelles,
                                                                              const BornePage& b) = 0;
};

// An identifier the device holds, resolved for the account: the entry itself when it is the
// account's, or the account's survivor of a merge that absorbed it; a store failure is none.
struct LieuxEtEvenementsResolus {
  virtual ~LieuxEtEvenementsResolus() = default;
  virtual std::optional<LieuPerso> ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                     const std::string& id) = 0;
  virtual std::optional<Evenement> ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                     const std::string& id) = 0;
};

// The cloud's start from the whole cloud in its order: every label, and the first page's tags.
DebutDeListe<Etiquette> DebutDuNuage(std::vector<Etiquette> nuage, const BornePage& b);
// The tags of `libelles` in that order with their counts now (label to count), within the bound; a
// label without a count is left out.
std::vector<Etiquette> PageDuNuage(const std::vector<std::string>& libelles,
                                   const std::map<std::string, std::int64_t, std::less<>>& comptes, const BornePage& b);

// A day written "AAAA-MM-JJ", as its midnight UTC. Blank text is no day and no error; anything
// else, an impossible day included, is an error.
std::expected<std::optional<std::chrono::system_clock::time_point>, Erreur> dateOuNil(std::string_view s);

}  // namespace solo
