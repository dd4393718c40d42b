/*
 * Gathers the identity area's PostgreSQL storage behind one class, which implements a repository
 * interface for each concern, from accounts and sessions to orphaned objects. Each overriding
 * method takes the caller's Contexte and reports failure through std::expected, while an absent
 * record is an empty optional inside a successful result. The class keeps no state but a reference
 * to the connection pool, so what it knows lives in the database. Two doors stand beside it: the
 * session statement can be sent in a caller's own batch, and OublierCompte runs inside a
 * transaction that the caller owns.
 */
#pragma once
// The identity area's PostgreSQL repository.
#include "internal/identite/comptes.hpp"
#include "internal/identite/conditions.hpp"
#include "internal/identite/lieu_de_prise.hpp"
#include "internal/identite/orphelins.hpp"
#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/identite/verification_email.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "plateforme/pg/parametres.hpp"

namespace pg { class Pool; class Transaction; class Ligne; }

namespace identite {

// CompteDeSession's statement and its parameter, for a caller that sends it in a batch of its own
// (its rows may come in binary format), and the reader of its one row.
struct InstructionSession {
  // A view, not a copy: the statement's text must outlive this structure.
  std::string_view Sql{};
  // The values for the statement's placeholders, in order; they must be sent together with Sql.
  std::vector<pg::Parametre> Args{};
};
// Only builds the statement and its parameter; without a pool or a Contexte in its signature, it
// leaves the sending to the caller.
InstructionSession InstructionCompteDeSession(const std::string& hashJeton);
// The row must come from InstructionCompteDeSession's statement. A batch that returned no row has
// nothing to pass here, so the caller tests for that first.
CompteEnSession CompteEnSessionDepuisLigne(const pg::Ligne& l);
// The account of the live session whose token has this digest, for another area's statement; within
// one batch it names the account InstructionCompteDeSession reads, as both see one now().
pg::Expression CompteDuJeton(const std::string& hashJeton);

// The bases are virtual so that a class reaching one of these interfaces by several paths holds a
// single copy of it, and a call through it stays unambiguous.
class ComptePg : public virtual DepotComptes,
                 public virtual DepotSessions,
                 public virtual FinDeSession,
                 public virtual DepotIdentitesIdP,
                 public virtual DepotEtatsConsommes,
                 public virtual DepotClesServeur,
                 public virtual DepotProfil,
                 public virtual DepotConditions,
                 public virtual DepotSessionsVisibles,
                 public virtual DepotVerificationEmail,
                 public virtual DepotLieuDePrise,
                 public virtual DepotOrphelins {
 public:
  // The pool is borrowed, not owned: it must outlive the repository.
  explicit ComptePg(pg::Pool& pool) : pool_(pool) {}

  // DepotComptes
  std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) override;
  // Letter case is ignored, so Ana@x and ana@x find the same account. No match is a success
  // holding nullopt, not an error.
  std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx, const std::string& email) override;
  // The id must be a valid UUID: PostgreSQL rejects other text at the cast, which gives an error
  // where an unknown id gives nullopt.
  std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) override;
  // Keyed by account id. Unknown ids are missing from the map and repeated ones appear once, so
  // its size may be smaller than that of ids.
  std::expected<std::map<std::string, Compte>, Erreur> ComptesParID(const Contexte& ctx,
                                                                   const std::vector<std::string>& ids) override;
  // Loads the whole table at once, oldest account first; the two methods below read the same list
  // in bounded pages.
  std::expected<std::vector<Compte>, Erreur> TousLesComptes(const Contexte& ctx) override;
  // Opens the paged reading of the list; ComptesParIDs then fetches further records by their ids.
  std::expected<DebutDeListe<Compte>, Erreur> DebutTousLesComptes(const Contexte& ctx, const BornePage& b) override;
  // One letter away from ComptesParID but different in use: this one returns a list held within
  // the bounds of b, the other an unbounded map.
  std::expected<std::vector<Compte>, Erreur> ComptesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                           const BornePage& b) override;
  // Succeeds for an unknown id too, since an update that touches no row is not reported. The same
  // holds for the three updates that follow.
  std::expected<void, Erreur> SuspendreCompte(const Contexte& ctx, const std::string& id) override;
  // Goes one way: it sets the flag to true, and repeating it changes nothing but the account's
  // update time.
  std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MarquerTelephoneVerifie(const Contexte& ctx, const std::string& id) override;
  // An empty zone clears the account's zone.
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& id,
                                              const std::string& zone) override;

  // DepotSessions
  std::expected<void, Erreur> CreerSession(const Contexte& ctx, const Session& s) override;
  std::expected<std::optional<Session>, Erreur> SessionParJeton(const Contexte& ctx, const std::string& hash) override;
  // Gives the session together with its account, sparing the caller a second read after
  // SessionParJeton.
  std::expected<std::optional<CompteEnSession>, Erreur> CompteDeSession(const Contexte& ctx,
                                                                       const std::string& hash) override;

  // FinDeSession
  std::expected<void, Erreur> SupprimerSession(const Contexte& ctx, const std::string& hash) override;

  // DepotIdentitesIdP
  std::expected<void, Erreur> LierIdentite(const Contexte& ctx, const IdentiteIdP& l) override;
  // The pair fournisseur and sujet names the external identity; neither is enough alone, since two
  // providers may issue the same subject.
  std::expected<std::optional<Compte>, Erreur> CompteParIdentite(const Contexte& ctx, const std::string& fournisseur,
                                                                 const std::string& sujet) override;
  std::expected<std::vector<IdentiteIdP>, Erreur> IdentitesDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;

  // DepotEtatsConsommes
  std::expected<bool, Erreur> ConsommerEtat(const Contexte& ctx, const std::string& empreinte,
                                            std::chrono::seconds duree) override;

  // DepotClesServeur
  std::expected<std::string, Erreur> CleServeur(const Contexte& ctx, const std::string& nom,
                                                const std::string& candidate) override;

  // DepotProfil
  std::expected<std::optional<Profil>, Erreur> ProfilDuCompte(const Contexte& ctx,
                                                              const std::string& compteID) override;
  // Takes the whole profile, not a set of changes: a caller altering one field starts from what
  // ProfilDuCompte returned, or the rest is lost.
  std::expected<void, Erreur> RemplacerProfil(const Contexte& ctx, const Profil& p) override;

  // DepotConditions
  std::expected<void, Erreur> AccepterConditions(const Contexte& ctx, const std::string& id,
                                                 const std::string& version, bool attestation18,
                                                 std::chrono::system_clock::time_point le) override;

  // DepotSessionsVisibles
  std::expected<std::vector<Session>, Erreur> SessionsDuCompte(const Contexte& ctx,
                                                              const std::string& compteID) override;
  // The start of the account's list, read in pages; SessionsParIDs takes the ids of the records
  // that follow.
  std::expected<DebutDeListe<Session>, Erreur> DebutSessionsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                     const BornePage& b) override;
  std::expected<std::vector<Session>, Erreur> SessionsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  // Takes the account as well as the session's ID, so that a session is ended on behalf of its
  // owner. The bool tells whether one was removed.
  std::expected<bool, Erreur> SupprimerSessionDuCompte(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& sessionID) override;
  // Here the session to spare is named by its token's digest, not by its ID as in
  // SupprimerSessionDuCompte. The result is the number removed.
  std::expected<std::int64_t, Erreur> SupprimerAutresSessions(const Contexte& ctx, const std::string& compteID,
                                                              const std::string& hashGarde) override;

  // DepotVerificationEmail
  std::expected<VerificationEmail, Erreur> CreerVerificationEmail(const Contexte& ctx,
                                                                  const VerificationEmail& v) override;
  std::expected<std::optional<VerificationEmail>, Erreur> VerificationEmailParJeton(const Contexte& ctx,
                                                                                    const std::string& hash) override;
  // The bool lets a caller act once: it should go on to mark the address verified only when this
  // call was the one that consumed the record.
  std::expected<bool, Erreur> ConsommerVerificationEmail(const Contexte& ctx, const std::string& id) override;
  // The caller supplies the clock, and the bool says whether the message may be sent, so this is
  // called before sending.
  std::expected<bool, Erreur> CompterEnvoiVerification(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& email,
                                                       std::chrono::system_clock::time_point maintenant) override;

  // DepotLieuDePrise
  std::expected<void, Erreur> MajChoixZonePrise(const Contexte& ctx, const std::string& compteID,
                                                const std::string& choix, const std::string& version,
                                                std::optional<std::chrono::system_clock::time_point> le) override;
  // Keyed by video, whereas MajChoixZonePrise above records the account's choice.
  std::expected<void, Erreur> MajZonePrise(const Contexte& ctx, const std::string& videoID,
                                           const std::optional<video::ZonePrise>& zone) override;
  std::expected<std::int64_t, Erreur> OublierZonesPrise(const Contexte& ctx, const std::string& compteID) override;

  // DepotOrphelins (depot_pg_orphelins.cpp)
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override;
  // Same journal as NoterObjetOrphelin, but the entry stands for everything stored under the
  // prefix.
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                             const std::string& motif) override;
  // Returns the whole journal at once; the next two methods read it in pages, the first opening
  // the list and the second continuing by key.
  std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelins(const Contexte& ctx) override;
  std::expected<DebutDeListe<ObjetOrphelin>, Erreur> DebutObjetsOrphelins(const Contexte& ctx,
                                                                          const BornePage& b) override;
  std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelinsParCles(const Contexte& ctx,
                                                                           const std::vector<std::string>& cles,
                                                                           const BornePage& b) override;
  // Takes the key an entry was noted under, whether it names an object or a prefix.
  std::expected<void, Erreur> SupprimerObjetOrphelin(const Contexte& ctx, const std::string& cle) override;

  // The erasure's part in this area, in the erasure's transaction (depot_pg_oubli.cpp).
  static std::expected<void, Erreur> OublierCompte(pg::Transaction& tx, const std::string& compteID);

 private:
  // Being a reference, it cannot be reseated, which also leaves the class without copy assignment.
  pg::Pool& pool_;
};

}  // namespace identite
