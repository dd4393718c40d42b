#include "plateforme/pg/pool.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/socle/texte.hpp"
#include "internal/socle/texte_du_compte.hpp"
#include "plateforme/pg/conninfo.hpp"

namespace pg {

struct EtatPool {
  Reglages reglages{};
  std::string description{};
  std::mutex mu{};
  std::condition_variable libre{};
  std::vector<std::unique_ptr<Connexion>> libres{};
  int ouvertes = 0;
  bool fermee = false;  // the process is stopping: nothing is lent or kept any more
};

struct LienInstantane final : InstantaneOuvert {
  LienInstantane(const EtatPool* p, Connexion* conn) : pool(p), c(conn) {}
  const EtatPool* pool;
  Connexion* c;  // none once the snapshot has ended
  std::thread::id fil = std::this_thread::get_id();
};

namespace {

using Horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After a cancel, how long the server gets to end the statement before the connection is given up.
constexpr auto kGraceAnnulation = 500ms;
// A ROLLBACK run from a destructor does not inherit a deadline that has maybe passed already.
constexpr auto kDelaiRollback = 5s;

constexpr std::string_view kBegin = "BEGIN";
constexpr std::string_view kCommit = "COMMIT";
constexpr std::string_view kBeginInstantane = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr std::string_view kPointEmboite = "SAVEPOINT emboitee";
constexpr std::string_view kRelacherPoint = "RELEASE SAVEPOINT emboitee";
constexpr std::string_view kRevenirAuPoint = "ROLLBACK TO SAVEPOINT emboitee; RELEASE SAVEPOINT emboitee";

// libpq's messages may span lines ("...failed: Connection refused\n\tIs the server running...?"); an
// error ends up in one log line, so its line breaks and the indentation after them become one space.
std::string surUneLigne(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\n' && s[i] != '\r') {
      t += s[i++];
      continue;
    }
    while (i < s.size() && (s[i] == '\n' || s[i] == '\r' || s[i] == '\t' || s[i] == ' ')) { ++i; }
    if (!t.empty() && i < s.size()) { t += ' '; }
  }
  while (!t.empty() && t.back() == ' ') { t.pop_back(); }
  return t;
}

Erreur erreurDeConnexion(PGconn* c, std::string_view prefixe) {
  std::string m = c ? surUneLigne(PQerrorMessage(c)) : std::string();
  if (m.empty()) { m = "connexion perdue"; }
  return Erreur(fmt::format("{}{}", prefixe, m));
}

constexpr std::string_view kControles{"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                                      "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f"};

Erreur erreurDuResultat(const PGresult* r, PGconn* c) {
  const char* primaire = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  // The count of an account's text refused the statement (migration 0057).
  if (code && std::string_view(code) == kSqlstateTexteDuCompte) { return Erreur(ErrTexteDuCompte).AvecCode(code); }
  // The server's texts carry the values of the rows (a duplicate key's DETAIL always, the primary
  // message sometimes), so they are quoted in turn: nothing a client stored can pass for a line of
  // the log. A primary message without a control character is kept as the server wrote it.
  std::string m = !primaire ? surUneLigne(PQresultErrorMessage(r))
                  : std::string_view(primaire).find_first_of(kControles) != std::string_view::npos ? Quoter(primaire)
                                                                                                   : primaire;
  if (m.empty()) { m = surUneLigne(PQerrorMessage(c)); }
  if (detail && *detail) { m += fmt::format(" ({})", Quoter(detail)); }
  Erreur e(std::move(m));
  if (code) { e.AvecCode(code); }
  return e;
}

enum class Attente { Prete, Echue, Panne };

// Waits for the socket until the deadline; Echue when it passed first.
Attente attendre(int fd, bool lire, bool ecrire, Connexion::Echeance echeance) {
  pollfd p{};
  p.fd = fd;
  p.events = static_cast<short>((lire ? POLLIN : 0) | (ecrire ? POLLOUT : 0));
  for (;;) {
    int ms = -1;
    if (echeance) {
      auto reste = *echeance - Horloge::now();
      if (reste <= Horloge::duration::zero()) { return Attente::Echue; }
      auto arrondi = std::chrono::ceil<std::chrono::milliseconds>(reste).count();
      ms = arrondi > INT_MAX ? INT_MAX : static_cast<int>(arrondi);
    }
    int n = ::poll(&p, 1, ms);
    if (n > 0) { return Attente::Prete; }
    if (n < 0 && errno != EINTR) { return Attente::Panne; }
  }
}

void ignorerNotice(void*, const char*) {}

// A statement with a plan, worth preparing. BEGIN, SET or DDL have none, and a migration's DDL runs
// once: preparing them would only fill the session.
bool aPreparer(std::string_view sql) {
  const std::size_t debut = sql.find_first_not_of(" \t\r\n(");
  if (debut == std::string_view::npos) { return false; }
  const std::string_view reste = sql.substr(debut);
  for (std::string_view mot : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "VALUES"}) {
    if (reste.size() >= mot.size() && ::strncasecmp(reste.data(), mot.data(), mot.size()) == 0 &&
        (reste.size() == mot.size() ||
         !(std::isalnum(static_cast<unsigned char>(reste[mot.size()])) || reste[mot.size()] == '_'))) {
      return true;
    }
  }
  return false;
}

// Statements prepared on one connection, at most; the others run unnamed. The gallery builds its
// statement from the filters a request asks for, and the server keeps every prepared one in memory.
constexpr std::size_t kPrepareesMax = 256;
// What a prepared statement gets once the columns of a table it reads changed (a migration run by
// another server): "cached plan must not change result type".
constexpr std::string_view kPlanPerime = "0A000";

constexpr const char* kSansCopy = "COPY n'est pas pris en charge";

struct LibererResultat {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultatPQ = std::unique_ptr<PGresult, LibererResultat>;

// One result of a statement: the first error is kept, a statement skipped after it is dropped,
// any other result becomes the statement's last (a script's result is its last statement's).
// False on a COPY: none goes through this layer, and the protocol state cannot be recovered cheaply.
bool trier(ResultatPQ r, PGconn* c, ResultatPQ& dernier, std::optional<Erreur>& erreur) {
  switch (PQresultStatus(r.get())) {
    case PGRES_FATAL_ERROR:
      if (!erreur) { erreur = erreurDuResultat(r.get(), c); }
      return true;
    case PGRES_PIPELINE_ABORTED:
      return true;
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
      return false;
    default:
      dernier = std::move(r);
      return true;
  }
}

// The effective connect_timeout, whether it came from the settings or from PGCONNECT_TIMEOUT.
std::optional<std::chrono::seconds> delaiDeConnexion(PGconn* c) {
  PQconninfoOption* options = PQconninfo(c);
  std::optional<std::chrono::seconds> d;
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (std::string_view(o->keyword) != "connect_timeout" || !o->val) { continue; }
    std::string_view v(o->val);
    int s = 0;
    auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
    if (ec == std::errc() && fin == v.data() + v.size() && s > 0) {
      d = std::chrono::seconds(s < 2 ? 2 : s);  // libpq's own floor
    }
  }
  PQconninfoFree(options);
  return d;
}

Connexion::Echeance auPlusTot(Connexion::Echeance a, Horloge::time_point b) {
  if (!a || b < *a) { return b; }
  return a;
}

// Connects without blocking past the deadline: PQconnectdb would ignore it.
std::expected<std::unique_ptr<Connexion>, Erreur> connecter(const Reglages& r, Connexion::Echeance echeance) {
  const char* cles[] = {"dbname", "fallback_application_name", nullptr};
  const char* valeurs[] = {r.Conninfo.c_str(), "velkor-api", nullptr};
  PGconn* c = PQconnectStartParams(cles, valeurs, 1);
  if (!c) { return std::unexpected(Erreur("connexion PostgreSQL : mémoire insuffisante")); }
  auto conn = std::make_unique<Connexion>(c);  // closes c on every early return
  if (PQstatus(c) == CONNECTION_BAD) { return std::unexpected(erreurDeConnexion(c, "connexion PostgreSQL : ")); }
  auto delai = delaiDeConnexion(c);
  auto limite = auPlusTot(echeance, Horloge::now() + (delai ? *delai : r.DelaiConnexion));
  PostgresPollingStatusType etat = PGRES_POLLING_WRITING;
  while (etat != PGRES_POLLING_OK) {
    if (etat == PGRES_POLLING_FAILED) {
      return std::unexpected(erreurDeConnexion(c, "connexion PostgreSQL : "));
    }
    auto a = attendre(PQsocket(c), etat == PGRES_POLLING_READING, etat == PGRES_POLLING_WRITING, limite);
    if (a == Attente::Echue) {
      return std::unexpected(Erreur(ErrEcheance, "connexion PostgreSQL : pas de réponse du serveur avant l'échéance"));
    }
    if (a == Attente::Panne) { return std::unexpected(Erreur("connexion PostgreSQL : attente du serveur impossible")); }
    etat = PQconnectPoll(c);
  }
  // libpq writes notices to stderr by default; "already exists, skipping" is no news.
  PQsetNoticeProcessor(c, ignorerNotice, nullptr);
  if (PQsetnonblocking(c, 1) != 0) { return std::unexpected(erreurDeConnexion(c, "connexion PostgreSQL : ")); }
  conn->FixerEcheance(echeance);
  // Instants come back in one fixed text form, whatever the server's defaults.
  if (auto s = conn->ExecuterScript("SET DateStyle = ISO; SET TimeZone = 'UTC'"); !s) {
    return std::unexpected(s.error());
  }
  if (r.ApresConnexion) {
    if (auto h = r.ApresConnexion(*conn); !h) { return std::unexpected(h.error()); }
  }
  return conn;
}

// The connection of the snapshot the context carries for this pool, or none when it carries none.
std::expected<Connexion*, Erreur> connexionLiee(const Contexte& ctx, const EtatPool* pool) {
  auto* l = dynamic_cast<LienInstantane*>(ctx.Instantane.get());
  if (!l || l->pool != pool) { return nullptr; }
  if (!l->c) { return std::unexpected(Erreur("instantané PostgreSQL déjà terminé")); }
  if (l->fil != std::this_thread::get_id()) {
    return std::unexpected(Erreur("instantané PostgreSQL lu hors du fil qui l'a ouvert"));
  }
  l->c->FixerEcheance(ctx.Echeance);
  return l->c;
}

// Queues one statement: by its name when it is prepared (nom), unnamed otherwise.
bool envoyer(PGconn* c, std::string_view sql, std::string_view nom, std::span<const Parametre> params,
             bool binaire = false) {
  std::vector<const char*> valeurs;
  valeurs.reserve(params.size());
  for (const Parametre& p : params) { valeurs.push_back(p ? p->c_str() : nullptr); }
  const int n = static_cast<int>(params.size());
  const int format = binaire ? 1 : 0;
  if (!nom.empty()) { return PQsendQueryPrepared(c, nom.data(), n, valeurs.data(), nullptr, nullptr, format) != 0; }
  const std::string texte(sql);
  return PQsendQueryParams(c, texte.c_str(), n, nullptr, valeurs.data(), nullptr, nullptr, format) != 0;
}

// ROLLBACK, or back to a savepoint, within a bound of its own: the caller's deadline has maybe
// passed already. False when it failed: the state of the session is unknown.
bool revenirEnArriere(Connexion& c, std::string_view sql) {
  auto echeance = c.EcheanceCourante();
  c.FixerEcheance(Horloge::now() + kDelaiRollback);
  const bool fait = c.ExecuterScript(sql).has_value();
  c.FixerEcheance(echeance);
  return fait;
}

}  // namespace

Connexion::~Connexion() {
  if (conn_) { PQfinish(conn_); }
}

bool Connexion::Reutilisable() const {
  return conn_ && !rompue_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

bool Connexion::Vivante() {
  if (!conn_ || rompue_ || PQstatus(conn_) != CONNECTION_OK) { return false; }
  // A server that ended the session sent an error, then EOF: reading until the socket is quiet
  // sees the EOF, which marks the connection bad. A few rounds are enough for an idle connection.
  for (int tour = 0; tour < 8; ++tour) {
    pollfd p{};
    p.fd = PQsocket(conn_);
    p.events = POLLIN;
    if (::poll(&p, 1, 0) <= 0) { break; }
    if (PQconsumeInput(conn_) == 0) { return false; }
  }
  (void)PQisBusy(conn_);  // parses what arrived unasked, so it is not taken for the next answer
  return PQstatus(conn_) == CONNECTION_OK;
}

std::expected<Lignes, Erreur> Connexion::Envoyer(std::string_view sql, const std::vector<Parametre>& params) {
  return executer(sql, params, true);
}

std::expected<std::string_view, Erreur> Connexion::preparer(std::string_view sql, int parametres) {
  if (!aPreparer(sql)) { return std::string_view(); }
  const std::size_t h = std::hash<std::string_view>{}(sql);
  if (auto it = preparees_.find(h); it != preparees_.end()) {
    return it->second.texte == sql ? std::string_view(it->second.nom) : std::string_view();  // another text, same hash
  }
  if (preparees_.size() >= kPrepareesMax) { return std::string_view(); }
  // A name never used on this connection: a prepare whose answer a deadline gave up on may still
  // have been done by the server.
  std::string nom = fmt::format("velkor_{:016x}_{}", h, ++preparations_);
  std::string texte(sql);
  if (PQsendPrepare(conn_, nom.c_str(), texte.c_str(), parametres, nullptr) == 0) {
    return std::unexpected(erreurDeConnexion(conn_, ""));
  }
  // A refused statement is not kept: the next run tries again.
  if (auto r = recevoir(); !r) { return std::unexpected(r.error()); }
  auto [it, _] = preparees_.emplace(h, Preparee{std::move(texte), std::move(nom)});
  return std::string_view(it->second.nom);
}

std::expected<Lignes, Erreur> Connexion::executer(std::string_view sql, const std::vector<Parametre>& params,
                                                  bool reprendre) {
  if (!conn_ || rompue_ || PQstatus(conn_) != CONNECTION_OK) {
    return std::unexpected(Erreur("connexion PostgreSQL rompue"));
  }
  if (echeance_ && Horloge::now() >= *echeance_) { return std::unexpected(Erreur(ErrEcheance)); }
  auto nom = preparer(sql, static_cast<int>(params.size()));
  if (!nom) { return std::unexpected(nom.error()); }
  if (!envoyer(conn_, sql, *nom, params)) { return std::unexpected(erreurDeConnexion(conn_, "")); }
  auto r = recevoir();
  if (!r && !nom->empty() && r.error().Code() == kPlanPerime) {
    // The plan went stale with its table: prepared again and run once more, unless a transaction
    // was under way (the error ended it).
    preparees_.erase(std::hash<std::string_view>{}(sql));
    if (reprendre && PQtransactionStatus(conn_) == PQTRANS_IDLE) { return executer(sql, params, false); }
  }
  return r;
}

std::expected<void, Erreur> Connexion::ExecuterScript(std::string_view sql) {
  if (!conn_ || rompue_ || PQstatus(conn_) != CONNECTION_OK) {
    return std::unexpected(Erreur("connexion PostgreSQL rompue"));
  }
  if (echeance_ && Horloge::now() >= *echeance_) { return std::unexpected(Erreur(ErrEcheance)); }
  std::string texte(sql);
  if (PQsendQuery(conn_, texte.c_str()) == 0) { return std::unexpected(erreurDeConnexion(conn_, "")); }
  auto r = recevoir();
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::optional<Erreur> Connexion::attendreOuAnnuler(Echange& x, bool lire, bool ecrire) {
  for (;;) {
    auto a = attendre(PQsocket(conn_), lire, ecrire, x.echue ? x.finDeGrace : echeance_);
    if (a == Attente::Prete) { return std::nullopt; }
    if (a == Attente::Panne) {
      rompue_ = true;
      return Erreur("connexion PostgreSQL : attente du serveur impossible");
    }
    if (x.echue) {  // the server ignored the cancel too: this connection is lost
      rompue_ = true;
      return Erreur(ErrEcheance);
    }
    // PQcancel opens its own connection and blocks until the server hangs up, possibly forever
    // on a dead network: it runs aside, and the wait is bounded by the grace period.
    if (PGcancel* annulation = PQgetCancel(conn_)) {
      std::thread([annulation] {
        char tampon[256];
        PQcancel(annulation, tampon, sizeof tampon);
        PQfreeCancel(annulation);
      }).detach();
    }
    x.echue = true;
    x.finDeGrace = Horloge::now() + kGraceAnnulation;
  }
}

std::optional<Erreur> Connexion::vider(Echange& x) {
  // Large parameters may not fit the socket buffer at once.
  for (;;) {
    int f = PQflush(conn_);
    if (f == 0) { return std::nullopt; }
    if (f < 0) {
      rompue_ = true;
      return erreurDeConnexion(conn_, "");
    }
    if (auto e = attendreOuAnnuler(x, true, true)) { return e; }
    if (PQconsumeInput(conn_) == 0) {
      rompue_ = true;
      return erreurDeConnexion(conn_, "");
    }
  }
}

std::optional<Erreur> Connexion::attendreResultat(Echange& x) {
  while (PQisBusy(conn_)) {
    if (auto e = attendreOuAnnuler(x, true, false)) { return e; }
    if (PQconsumeInput(conn_) == 0) {
      rompue_ = true;
      return erreurDeConnexion(conn_, "");
    }
  }
  return std::nullopt;
}

std::expected<Lignes, Erreur> Connexion::recevoir() {
  Echange x;
  if (auto e = vider(x)) { return std::unexpected(*e); }
  ResultatPQ dernier;
  std::optional<Erreur> erreur;
  for (;;) {
    if (auto e = attendreResultat(x)) { return std::unexpected(*e); }
    ResultatPQ r(PQgetResult(conn_));
    if (!r) { break; }
    if (!trier(std::move(r), conn_, dernier, erreur)) {
      rompue_ = true;
      return std::unexpected(Erreur(kSansCopy));
    }
  }
  if (x.echue) { return std::unexpected(Erreur(ErrEcheance)); }
  if (erreur) { return std::unexpected(*erreur); }
  if (!dernier) { return Lignes(); }
  return Lignes(AdopterResultat(dernier.release()));
}

std::expected<std::vector<Lignes>, Erreur> Connexion::EnvoyerEnLot(std::span<const Instruction> lot, Isolation i) {
  EchecDuLot echec;
  return executerEnLot(lot, i, true, echec);
}

std::expected<std::vector<Lignes>, Erreur> Connexion::EnvoyerEnLot(std::span<const Instruction> lot, Isolation i,
                                                                   EchecDuLot& echec) {
  echec = EchecDuLot{};
  return executerEnLot(lot, i, true, echec);
}

std::expected<std::vector<Lignes>, Erreur> Connexion::executerEnLot(std::span<const Instruction> lot, Isolation i,
                                                                    bool reprendre, EchecDuLot& echec) {
  if (!conn_ || rompue_ || PQstatus(conn_) != CONNECTION_OK) {
    return std::unexpected(Erreur("connexion PostgreSQL rompue"));
  }
  if (echeance_ && Horloge::now() >= *echeance_) { return std::unexpected(Erreur(ErrEcheance)); }
  if (lot.empty()) { return std::vector<Lignes>(); }
  // Prepared beforehand, each in an exchange of its own, the first time only: the batch then runs
  // them by name.
  std::vector<std::string_view> noms;
  noms.reserve(lot.size());
  for (const Instruction& ins : lot) {
    auto nom = preparer(ins.Sql, static_cast<int>(ins.Params.size()));
    if (!nom) {
      echec.Place = noms.size();
      return std::unexpected(nom.error());
    }
    noms.push_back(*nom);
  }
  const bool horsTransaction = PQtransactionStatus(conn_) == PQTRANS_IDLE;
  const bool enveloppe = horsTransaction && i == Isolation::InstantaneEnLecture;
  if (PQenterPipelineMode(conn_) == 0) { return std::unexpected(erreurDeConnexion(conn_, "")); }
  bool envoye = !enveloppe || envoyer(conn_, kBeginInstantane, "", {});
  for (std::size_t k = 0; envoye && k < lot.size(); ++k) {
    envoye = envoyer(conn_, lot[k].Sql, noms[k], lot[k].Params, lot[k].Binaire);
  }
  if (envoye && enveloppe) { envoye = envoyer(conn_, kCommit, "", {}); }
  if (!envoye || PQpipelineSync(conn_) == 0) {
    rompue_ = true;  // part of a batch queued in libpq: the session's state is unknown
    return std::unexpected(erreurDeConnexion(conn_, ""));
  }
  const std::size_t avant = enveloppe ? 1 : 0;
  std::size_t enEchec = SIZE_MAX;
  std::vector<Lignes> lues;
  auto r = recevoirLot(lot.size() + 2 * avant, enEchec, lues);
  if (r) {
    if (enveloppe) {
      r->pop_back();
      r->erase(r->begin());
    }
    return r;
  }
  if (enEchec >= avant && enEchec - avant < lot.size()) {
    echec.Place = enEchec - avant;
    echec.Avant.assign(lues.begin() + static_cast<std::ptrdiff_t>(avant),
                       lues.begin() + static_cast<std::ptrdiff_t>(enEchec));
  }
  // The batch's own transaction was left failed by the error, or by the cancel.
  if (enveloppe && !rompue_ && PQtransactionStatus(conn_) != PQTRANS_IDLE && !revenirEnArriere(*this, "ROLLBACK")) {
    rompue_ = true;
  }
  if (r.error().Code() == kPlanPerime && enEchec >= avant && enEchec - avant < lot.size() &&
      !noms[enEchec - avant].empty()) {
    // As for one statement: the batch's statements are prepared again and it runs once more,
    // unless a transaction of the caller's was under way.
    for (const Instruction& ins : lot) { preparees_.erase(std::hash<std::string_view>{}(ins.Sql)); }
    if (reprendre && horsTransaction && !rompue_) {
      echec = EchecDuLot{};
      return executerEnLot(lot, i, false, echec);
    }
  }
  return r;
}

std::expected<std::vector<Lignes>, Erreur> Connexion::recevoirLot(std::size_t instructions, std::size_t& enEchec,
                                                                  std::vector<Lignes>& lignes) {
  Echange x;
  if (auto e = vider(x)) { return std::unexpected(*e); }
  lignes.reserve(instructions);
  ResultatPQ dernier;
  std::optional<Erreur> erreur;
  // Each statement's results end with a null one; the statements after a failed one come back
  // aborted; the Sync ends the batch.
  bool fin = false;
  while (!fin) {
    if (auto e = attendreResultat(x)) { return std::unexpected(*e); }
    ResultatPQ r(PQgetResult(conn_));
    if (!r) {
      if (lignes.size() == instructions) { break; }  // one end more than statements: out of step
      lignes.push_back(dernier ? Lignes(AdopterResultat(dernier.release())) : Lignes());
      continue;
    }
    if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) {
      fin = true;
      continue;
    }
    const bool sansErreur = !erreur;
    if (!trier(std::move(r), conn_, dernier, erreur)) {
      rompue_ = true;
      return std::unexpected(Erreur(kSansCopy));
    }
    if (sansErreur && erreur) { enEchec = lignes.size(); }
  }
  if (!fin || lignes.size() != instructions || PQexitPipelineMode(conn_) == 0) {
    rompue_ = true;
    return std::unexpected(erreur ? *erreur : Erreur("connexion PostgreSQL : réponse du lot incomplète"));
  }
  if (x.echue) { return std::unexpected(Erreur(ErrEcheance)); }
  if (erreur) { return std::unexpected(*erreur); }
  return std::move(lignes);
}

Emprunt& Emprunt::operator=(Emprunt&& o) noexcept {
  if (this != &o) {
    rendre();
    pool_ = std::move(o.pool_);
    c_ = std::move(o.c_);
    lie_ = o.lie_;
  }
  return *this;
}

Emprunt::~Emprunt() { rendre(); }

void Emprunt::rendre() {
  if (!c_ || !pool_) { return; }
  std::unique_ptr<Connexion> c = std::move(c_);
  c->FixerEcheance(std::nullopt);
  bool garder = c->Reutilisable();
  {
    std::lock_guard verrou(pool_->mu);
    if (garder && !pool_->fermee) {
      pool_->libres.push_back(std::move(c));
    } else {
      --pool_->ouvertes;
    }
  }
  pool_->libre.notify_one();
  pool_.reset();
  // A connection not kept is closed here, outside the lock.
}

std::expected<Transaction, Erreur> Emprunt::Commencer() {
  return Transaction::Debuter(std::nullopt, &**this, Isolation::ParDefaut, lie_ != nullptr);
}

std::expected<Transaction, Erreur> Transaction::Debuter(std::optional<Emprunt> possede, Connexion* c, Isolation i,
                                                        bool emboitee) {
  Transaction tx(std::move(possede), c, emboitee);
  // The snapshot already reads one state: a savepoint nested in it is at least as strict.
  const std::string_view debut = emboitee                               ? kPointEmboite
                                 : i == Isolation::InstantaneEnLecture ? kBeginInstantane
                                                                       : kBegin;
  if (auto r = c->Envoyer(debut, {}); !r) {
    tx.finie_ = true;
    // The state of the session is unknown now; a snapshot that refused a savepoint was already
    // failed and ends with its own rollback.
    if (!emboitee) { c->Rompre(); }
    return std::unexpected(r.error());
  }
  return tx;
}

Transaction::Transaction(Transaction&& o) noexcept
    : possede_(std::move(o.possede_)), c_(o.c_), emboitee_(o.emboitee_), finie_(o.finie_) {
  o.c_ = nullptr;
  o.finie_ = true;
}

Transaction::~Transaction() {
  if (finie_ || !c_) { return; }
  annuler();
}

void Transaction::annuler() {
  finie_ = true;
  // Back to the savepoint, the snapshot reads on.
  if (!revenirEnArriere(*c_, emboitee_ ? kRevenirAuPoint : "ROLLBACK")) {
    c_->Rompre();  // closing the connection rolls back on the server's side
  }
}

std::expected<Lignes, Erreur> Transaction::Envoyer(std::string_view sql, const std::vector<Parametre>& params) {
  if (finie_) { return std::unexpected(Erreur("transaction déjà terminée")); }
  return c_->Envoyer(sql, params);
}

std::expected<std::vector<Lignes>, Erreur> Transaction::EnvoyerEnLot(std::span<const Instruction> lot) {
  if (finie_) { return std::unexpected(Erreur("transaction déjà terminée")); }
  return c_->EnvoyerEnLot(lot);
}

std::expected<void, Erreur> Transaction::ExecuterScript(std::string_view sql) {
  if (finie_) { return std::unexpected(Erreur("transaction déjà terminée")); }
  return c_->ExecuterScript(sql);
}

std::expected<void, Erreur> Transaction::Valider() {
  if (finie_) { return std::unexpected(Erreur("transaction déjà terminée")); }
  if (emboitee_) {
    auto r = c_->Envoyer(kRelacherPoint, {});
    if (!r) {
      annuler();  // a statement inside failed: what it did is undone, the snapshot reads on
      return std::unexpected(r.error());
    }
    finie_ = true;
    return {};
  }
  finie_ = true;
  auto r = c_->Envoyer(kCommit, {});
  if (!r) {
    c_->Rompre();  // committed or not, nobody can tell: the connection is not lent again
    return std::unexpected(r.error());
  }
  if (r->Commande() != "COMMIT") {
    return std::unexpected(Erreur("transaction annulée : une instruction précédente a échoué"));
  }
  return {};
}

std::expected<std::unique_ptr<Pool>, Erreur> Pool::Ouvrir(Reglages r) {
  if (auto a = AnalyserConninfo(r.Conninfo); !a) { return std::unexpected(a.error()); }
  auto etat = std::make_shared<EtatPool>();
  if (r.Taille < 1) { r.Taille = 1; }
  etat->description = SansMotDePasse(r.Conninfo);
  etat->reglages = std::move(r);
  return std::unique_ptr<Pool>(new Pool(std::move(etat)));
}

Pool::~Pool() = default;

std::expected<Emprunt, Erreur> Pool::Emprunter(const Contexte& ctx) {
  if (ctx.Expire()) { return std::unexpected(Erreur(ErrEcheance)); }
  auto lie = connexionLiee(ctx, etat_.get());
  if (!lie) { return std::unexpected(lie.error()); }
  if (*lie) { return Emprunt(*lie); }
  std::unique_lock verrou(etat_->mu);
  for (;;) {
    if (etat_->fermee) { return std::unexpected(Erreur("pool PostgreSQL fermé : arrêt du serveur")); }
    while (!etat_->libres.empty()) {
      std::unique_ptr<Connexion> c = std::move(etat_->libres.back());
      etat_->libres.pop_back();
      // The liveness check reads the socket: it runs outside the lock, which every borrow and
      // return of the pool takes.
      verrou.unlock();
      if (c->Vivante()) {
        c->FixerEcheance(ctx.Echeance);
        return Emprunt(etat_, std::move(c));
      }
      c.reset();
      verrou.lock();
      --etat_->ouvertes;
    }
    if (etat_->ouvertes < etat_->reglages.Taille) { break; }
    if (!ctx.Echeance) {
      etat_->libre.wait(verrou);
    } else if (etat_->libre.wait_until(verrou, *ctx.Echeance) == std::cv_status::timeout &&
               etat_->libres.empty() && etat_->ouvertes >= etat_->reglages.Taille) {
      return std::unexpected(Erreur(ErrPoolPlein));
    }
  }
  ++etat_->ouvertes;
  verrou.unlock();
  auto c = connecter(etat_->reglages, ctx.Echeance);
  if (!c) {
    {
      std::lock_guard g(etat_->mu);
      --etat_->ouvertes;
    }
    etat_->libre.notify_one();
    return std::unexpected(c.error());
  }
  return Emprunt(etat_, std::move(*c));
}

std::expected<Transaction, Erreur> Pool::Commencer(const Contexte& ctx, Isolation i) {
  auto e = Emprunter(ctx);
  if (!e) { return std::unexpected(e.error()); }
  if (e->lie_) { return e->Commencer(); }
  Connexion* c = &**e;
  return Transaction::Debuter(std::move(*e), c, i, false);
}

std::expected<Instantane, Erreur> Pool::OuvrirInstantane(const Contexte& ctx) {
  auto e = Emprunter(ctx);
  if (!e) { return std::unexpected(e.error()); }
  if (e->lie_) { return Instantane(ctx, nullptr, std::nullopt); }
  Connexion* c = &**e;
  auto tx = Transaction::Debuter(std::move(*e), c, Isolation::InstantaneEnLecture, false);
  if (!tx) { return std::unexpected(tx.error()); }
  auto lien = std::make_shared<LienInstantane>(etat_.get(), c);
  Contexte lie = ctx;
  lie.Instantane = lien;
  return Instantane(std::move(lie), std::move(lien), std::move(*tx));
}

Instantane::Instantane(Contexte ctx, std::shared_ptr<LienInstantane> lien, std::optional<Transaction> tx)
    : ctx_(std::move(ctx)), lien_(std::move(lien)), tx_(std::move(tx)) {}

Instantane::~Instantane() { delier(); }

// Copies of the context may outlive the snapshot: they no longer reach its connection.
void Instantane::delier() {
  if (lien_) { lien_->c = nullptr; }
}

std::expected<void, Erreur> Instantane::Terminer() {
  if (!lien_) { return {}; }
  if (lien_->c) { lien_->c->FixerEcheance(ctx_.Echeance); }
  delier();
  return tx_->Valider();
}

std::expected<Lignes, Erreur> Pool::RequeteEnBinaire(const Contexte& ctx, std::string_view sql,
                                                     std::span<const Parametre> params) {
  auto e = Emprunter(ctx);
  if (!e) { return std::unexpected(std::move(e.error())); }
  const Instruction lot[] = {{sql, params, true}};
  auto lues = (*e)->EnvoyerEnLot(lot);
  if (!lues) { return std::unexpected(std::move(lues.error())); }
  return std::move(lues->front());
}

std::expected<void, Erreur> Pool::Ping(const Contexte& ctx) {
  auto r = UneLigne(ctx, "SELECT 1");
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

int Pool::Fermer() {
  std::vector<std::unique_ptr<Connexion>> libres;
  {
    std::lock_guard verrou(etat_->mu);
    etat_->fermee = true;
    libres.swap(etat_->libres);
    etat_->ouvertes -= static_cast<int>(libres.size());
  }
  etat_->libre.notify_all();  // a borrow waiting for a connection fails now instead
  const int n = static_cast<int>(libres.size());
  libres.clear();  // PQfinish on each, outside the lock
  return n;
}

const std::string& Pool::Description() const { return etat_->description; }

// The settings are written once, before the pool is handed out: no lock needed.
int Pool::Taille() const { return etat_->reglages.Taille; }

int Pool::Ouvertes() const {
  std::lock_guard verrou(etat_->mu);
  return etat_->ouvertes;
}

}  // namespace pg
