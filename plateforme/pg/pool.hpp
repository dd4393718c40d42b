#pragma once
// The PostgreSQL pool: connections opened on demand, lent for one operation or one transaction,
// every statement parameterised and bounded by the deadline of the context that borrowed it.
//   auto tx = pool_.Commencer(ctx);             // BEGIN; rolled back by the destructor unless validated
//   if (!tx) { return std::unexpected(tx.error()); }
//   if (auto r = tx->Executer(kSql, id, titres); !r) { return std::unexpected(r.error()); }
//   return tx->Valider();                       // COMMIT
// A snapshot binds one connection to a context, so that several operations read one state:
//   auto inst = pool_.OuvrirInstantane(ctx);    // BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY
//   if (!inst) { return std::unexpected(inst.error()); }
//   ... every operation given inst->Ctx() ...
//   return inst->Terminer();                    // COMMIT
// A batch sends several statements at once and reads their rows in one round trip:
//   auto lu = (*e)->EnvoyerEnLot(std::vector<pg::Instruction>{{kPage, args}, {kFiches, args}});
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/erreur.hpp"
#include "plateforme/pg/lignes.hpp"
#include "plateforme/pg/parametres.hpp"

struct pg_conn;  // libpq's PGconn, kept out of this header

namespace pg {

// The context's deadline passed before PostgreSQL answered (the statement was cancelled).
inline const ErreurNommee ErrEcheance{"échéance dépassée avant la réponse de PostgreSQL"};
// No connection of the pool came free before the context's deadline.
inline const ErreurNommee ErrPoolPlein{"pool PostgreSQL : aucune connexion libre avant l'échéance"};

// The SQLSTATE of a statement's error ("23505" for a unique violation), or "" when there is none.
inline std::string_view CodeSQL(const Erreur& e) { return e.Code(); }

// The statement functions, shared by a connection and a transaction.
template <class D>
class Instructions {
 public:
  // The number of rows the statement touched.
  template <class... A>
  std::expected<std::int64_t, Erreur> Executer(std::string_view sql, const A&... a) {
    auto r = soi().Envoyer(sql, std::vector<Parametre>{EnParametre(a)...});
    if (!r) { return std::unexpected(r.error()); }
    return r->Affectees();
  }
  template <class... A>
  std::expected<Lignes, Erreur> Requete(std::string_view sql, const A&... a) {
    return soi().Envoyer(sql, std::vector<Parametre>{EnParametre(a)...});
  }
  // The first row, or nothing when the statement returned none.
  template <class... A>
  std::expected<std::optional<Ligne>, Erreur> UneLigne(std::string_view sql, const A&... a) {
    auto r = soi().Envoyer(sql, std::vector<Parametre>{EnParametre(a)...});
    if (!r) { return std::unexpected(r.error()); }
    if (r->empty()) { return std::optional<Ligne>(); }
    return std::optional<Ligne>((*r)[0]);
  }

 private:
  D& soi() { return static_cast<D&>(*this); }
};

// What a transaction or a batch sees. InstantaneEnLecture reads the state of its first statement throughout
// and writes nothing.
enum class Isolation { ParDefaut, InstantaneEnLecture };

// One statement of a batch: its text and its parameters, both borrowed for the call. Binaire asks
// for its rows in libpq's binary format: the server then sends identifiers, instants and arrays as
// they are stored instead of writing each as text, and Ligne reads them without parsing.
struct Instruction {
  std::string_view Sql{};
  std::span<const Parametre> Params{};
  bool Binaire = false;
};

// Where a failed batch stopped: the place in it of the statement whose error failed it (SIZE_MAX
// when none can be named: the connection failed, or the deadline passed before the batch went
// out), and the rows of the statements before that one, as they were read.
struct EchecDuLot {
  std::size_t Place = SIZE_MAX;
  std::vector<Lignes> Avant{};
};

// One open connection. Not shared between threads: the pool lends it to one borrower at a time.
class Connexion : public Instructions<Connexion> {
 public:
  using Echeance = std::optional<std::chrono::steady_clock::time_point>;

  explicit Connexion(::pg_conn* c) : conn_(c) {}
  ~Connexion();
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  // One statement through the extended protocol, parameters as text: never several statements.
  // A query or a data change is prepared on its first run and executed by name afterwards, so the
  // server parses it once per connection; anything else (BEGIN, SET, DDL) goes unnamed as it is.
  std::expected<Lignes, Erreur> Envoyer(std::string_view sql, const std::vector<Parametre>& params);
  // Several statements in one round trip (libpq's pipeline), each as Envoyer would run it; their
  // rows in the batch's order. The first statement that fails fails the batch with its error and
  // the others are skipped: outside a transaction nothing of the batch stays done, within one the
  // transaction is failed as by a failed statement. Outside a transaction, InstantaneEnLecture
  // runs the batch in a read-only transaction of its own, so that every statement reads one state
  // (within one, the statements read what the transaction does).
  std::expected<std::vector<Lignes>, Erreur> EnvoyerEnLot(std::span<const Instruction> lot,
                                                          Isolation i = Isolation::ParDefaut);
  // The same, telling where a failure came from (EchecDuLot).
  std::expected<std::vector<Lignes>, Erreur> EnvoyerEnLot(std::span<const Instruction> lot, Isolation i,
                                                          EchecDuLot& echec);
  // A multi-statement text without parameters (schema migrations only).
  std::expected<void, Erreur> ExecuterScript(std::string_view sql);

  // Statements from now on must end before this instant (none: no limit).
  void FixerEcheance(Echeance e) { echeance_ = e; }
  Echeance EcheanceCourante() const { return echeance_; }
  // Healthy, idle and outside any transaction: fit to go back to the pool.
  bool Reutilisable() const;
  // Looks for a server that went away while the connection sat idle (never blocks).
  bool Vivante();
  // Marks the connection unfit: it is closed instead of being lent again.
  void Rompre() { rompue_ = true; }

 private:
  struct Preparee {
    std::string texte;
    std::string nom;
  };
  // One exchange with the server: once the deadline passes the statement is cancelled, and the
  // connection given up when the server still has not answered at the end of the grace period.
  struct Echange {
    bool echue = false;
    Echeance finDeGrace{};
  };
  std::optional<Erreur> attendreOuAnnuler(Echange& x, bool lire, bool ecrire);
  // Sends what libpq holds, then waits until the next result can be read without blocking.
  std::optional<Erreur> vider(Echange& x);
  std::optional<Erreur> attendreResultat(Echange& x);
  std::expected<Lignes, Erreur> recevoir();
  // The name the statement runs under, preparing it first if need be; "" to run it unnamed.
  std::expected<std::string_view, Erreur> preparer(std::string_view sql, int parametres);
  std::expected<Lignes, Erreur> executer(std::string_view sql, const std::vector<Parametre>& params, bool reprendre);
  std::expected<std::vector<Lignes>, Erreur> executerEnLot(std::span<const Instruction> lot, Isolation i,
                                                           bool reprendre, EchecDuLot& echec);
  // The batch's results read in order up to its Sync, then out of pipeline mode, into `lignes`;
  // enEchec is the place of the statement whose error fails the batch.
  std::expected<std::vector<Lignes>, Erreur> recevoirLot(std::size_t instructions, std::size_t& enEchec,
                                                         std::vector<Lignes>& lignes);

  ::pg_conn* conn_ = nullptr;
  Echeance echeance_{};
  bool rompue_ = false;
  // By the hash of their text. They live in the server's session, so they die with the connection.
  std::unordered_map<std::size_t, Preparee> preparees_{};
  std::uint64_t preparations_ = 0;  // attempts so far: each one gets a name never used before
};

// Run on every new connection before it is first lent; an error makes that connection attempt fail.
using Crochet = std::function<std::expected<void, Erreur>(Connexion&)>;

struct Reglages {
  std::string Conninfo{};  // URL or key=value; "" = libpq's environment variables
  int Taille = 16;         // connections open at once, at most
  Crochet ApresConnexion{};
  // Bound of one connection attempt when the settings carry no connect_timeout.
  std::chrono::milliseconds DelaiConnexion{std::chrono::seconds(5)};
};

struct EtatPool;
struct LienInstantane;
class Transaction;

// A borrowed connection; going out of scope gives it back, or closes it when it is no longer sound.
class Emprunt {
 public:
  Emprunt(std::shared_ptr<EtatPool> pool, std::unique_ptr<Connexion> c) : pool_(std::move(pool)), c_(std::move(c)) {}
  ~Emprunt();
  Emprunt(Emprunt&&) noexcept = default;
  Emprunt& operator=(Emprunt&&) noexcept;
  Emprunt(const Emprunt&) = delete;
  Emprunt& operator=(const Emprunt&) = delete;

  Connexion& operator*() const { return c_ ? *c_ : *lie_; }
  Connexion* operator->() const { return c_ ? c_.get() : lie_; }
  // A transaction on this connection; it must end before the borrow does.
  std::expected<Transaction, Erreur> Commencer();

 private:
  friend class Pool;
  // The connection of an open snapshot: the snapshot gives it back, not this borrow.
  explicit Emprunt(Connexion* lie) : lie_(lie) {}
  void rendre();

  std::shared_ptr<EtatPool> pool_{};
  std::unique_ptr<Connexion> c_{};
  Connexion* lie_ = nullptr;
};

class Transaction : public Instructions<Transaction> {
 public:
  ~Transaction();
  Transaction(Transaction&& o) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  std::expected<Lignes, Erreur> Envoyer(std::string_view sql, const std::vector<Parametre>& params);
  std::expected<std::vector<Lignes>, Erreur> EnvoyerEnLot(std::span<const Instruction> lot);
  std::expected<void, Erreur> ExecuterScript(std::string_view sql);
  // COMMIT. After a failed statement PostgreSQL turns COMMIT into ROLLBACK: that is an error here.
  std::expected<void, Erreur> Valider();

 private:
  friend class Pool;
  friend class Emprunt;
  Transaction(std::optional<Emprunt> possede, Connexion* c, bool emboitee)
      : possede_(std::move(possede)), c_(c), emboitee_(emboitee) {}
  // Within a snapshot the transaction is a savepoint of the snapshot's own.
  static std::expected<Transaction, Erreur> Debuter(std::optional<Emprunt> possede, Connexion* c,
                                                    Isolation i, bool emboitee);
  void annuler();

  std::optional<Emprunt> possede_{};  // the transaction's own borrow, when it made one
  Connexion* c_ = nullptr;
  bool emboitee_ = false;
  bool finie_ = false;
};

// A read-only snapshot on one borrowed connection, bound to a context: every call of the pool made
// with Ctx(), or a copy of it, runs on that connection and sees the state of the snapshot's first
// read. Commencer there opens a savepoint, OuvrirInstantane one that passes through. It serves
// the thread that opened it (a request's handler); elsewhere, or once it ended, a call fails
// rather than share the connection. Leaving it without Terminer rolls back.
class Instantane {
 public:
  ~Instantane();
  Instantane(Instantane&&) noexcept = default;
  Instantane& operator=(Instantane&&) = delete;
  Instantane(const Instantane&) = delete;
  Instantane& operator=(const Instantane&) = delete;

  const Contexte& Ctx() const { return ctx_; }
  // COMMIT: an error means a read inside failed. One passing through leaves that to the outer one.
  std::expected<void, Erreur> Terminer();

 private:
  friend class Pool;
  Instantane(Contexte ctx, std::shared_ptr<LienInstantane> lien, std::optional<Transaction> tx);
  void delier();

  Contexte ctx_{};
  std::shared_ptr<LienInstantane> lien_{};  // none when it passes through an outer snapshot
  std::optional<Transaction> tx_{};
};

class Pool {
 public:
  // Checks the settings now (a malformed DATABASE_URL is an error here) but connects to nothing.
  static std::expected<std::unique_ptr<Pool>, Erreur> Ouvrir(Reglages r);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits for a free connection, or opens one, until the context's deadline; a context within a
  // snapshot gets the snapshot's.
  std::expected<Emprunt, Erreur> Emprunter(const Contexte& ctx);
  std::expected<Transaction, Erreur> Commencer(const Contexte& ctx, Isolation i = Isolation::ParDefaut);
  std::expected<Instantane, Erreur> OuvrirInstantane(const Contexte& ctx);
  // SELECT 1 within the context's deadline, even when the server has stopped answering.
  std::expected<void, Erreur> Ping(const Contexte& ctx);

  template <class... A>
  std::expected<std::int64_t, Erreur> Executer(const Contexte& ctx, std::string_view sql, const A&... a) {
    auto e = Emprunter(ctx);
    if (!e) { return std::unexpected(e.error()); }
    return (*e)->Executer(sql, a...);
  }
  template <class... A>
  std::expected<Lignes, Erreur> Requete(const Contexte& ctx, std::string_view sql, const A&... a) {
    auto e = Emprunter(ctx);
    if (!e) { return std::unexpected(e.error()); }
    return (*e)->Requete(sql, a...);
  }
  template <class... A>
  std::expected<std::optional<Ligne>, Erreur> UneLigne(const Contexte& ctx, std::string_view sql, const A&... a) {
    auto e = Emprunter(ctx);
    if (!e) { return std::unexpected(e.error()); }
    return (*e)->UneLigne(sql, a...);
  }
  // One statement whose rows come in binary format (Instruction::Binaire).
  std::expected<Lignes, Erreur> RequeteEnBinaire(const Contexte& ctx, std::string_view sql,
                                                 std::span<const Parametre> params);

  // At the process's stop: the idle connections close now (PostgreSQL sees each session end), a
  // connection still lent closes when it is given back, and no borrow succeeds afterwards. How
  // many connections were closed now.
  int Fermer();

  // The settings without password, for logs.
  const std::string& Description() const;
  // Connections open right now, lent or idle.
  int Ouvertes() const;
  // Connections it may open at once, as opened (at least 1).
  int Taille() const;

 private:
  explicit Pool(std::shared_ptr<EtatPool> e) : etat_(std::move(e)) {}
  std::shared_ptr<EtatPool> etat_{};
};

}  // namespace pg
