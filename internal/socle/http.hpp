#pragma once
// The request and response types every handler sees, and the multiplexer port; the answer writers
// stand in ecriture.hpp. Nothing here knows the HTTP library: the server layer copies a request in
// and a response out.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/source_de_reponse.hpp"

using EnTetes = std::vector<std::pair<std::string, std::string>>;

class Requete {
 public:
  std::string Methode{};         // "GET", "POST", ...
  std::string Cible{};           // the request target as sent: path and query
  std::string Chemin{};          // the path, percent-decoded
  std::string CheminBrut{};      // the path as sent
  std::string ChaineRequete{};   // the query string without "?", as sent
  EnTetes EnTetesRecus{};        // in arrival order, names as sent
  std::string Corps{};
  std::string AdresseDistante{};  // "ip:port" of the peer
  // Path wildcards. The router fills them on the request it is handed, which handlers see as const.
  mutable std::map<std::string, std::string, std::less<>> Parametres{};
  // Mutable like Parametres: a guard attaches the account to the request it was handed, instead of
  // copying the whole request (body included) on every signed-in call.
  mutable Contexte Contexte_{};

  const Contexte& Ctx() const { return Contexte_; }
  // First value of a header, names compared without letter case; empty when absent.
  std::string_view EnTete(std::string_view nom) const;
  bool AEnTete(std::string_view nom) const;
  // A path wildcard's value, empty when the pattern has none of that name.
  std::string Parametre(std::string_view nom) const;
  // First value of a query parameter, percent-decoded; empty when absent.
  std::string ParametreRequete(std::string_view nom) const;
  std::optional<std::string> ParametreRequeteSiPresent(std::string_view nom) const;
  // Value of a cookie sent in the Cookie header; nothing when absent.
  std::optional<std::string> Cookie(std::string_view nom) const;
};

// Where an answer's body goes once it passes what memory keeps: the listener gives one to each
// answer before its handler runs. Without one (tests, workers) the body stays in memory. A long
// answer written in pieces waits there, counted against what may wait on clients as it is written,
// and goes out whole with its length once the handler is done, so that no long list sits whole in
// memory before it is counted.
struct SortieDeReponse {
  virtual ~SortieDeReponse() = default;
  // The body an answer keeps in memory before it is held there.
  virtual std::size_t Seuil() const = 0;
  // Whether a long body is held there (not for a HEAD, whose body is dropped).
  virtual bool Retient() const = 0;
  // `w`'s body so far, which is taken, waits there for the rest.
  virtual void Commencer(Reponse& w) = 0;
  virtual void Ajouter(std::string_view octets) = 0;
  // The answer can no longer be held or reach its client (a bound passed, the client gone).
  virtual bool Rompue() const = 0;
  // Everything held is forgotten; false when the answer can no longer be answered anew.
  virtual bool Abandonner() = 0;
};

class Reponse {
 public:
  // Replaces every value of that header.
  void DefinirEnTete(std::string_view nom, std::string_view valeur);
  // Adds one more value (Set-Cookie).
  void AjouterEnTete(std::string_view nom, std::string_view valeur);
  void RetirerEnTete(std::string_view nom);
  std::string_view EnTete(std::string_view nom) const;

  // Sets the status once; later calls change nothing, as a status already on the wire would.
  void EcrireStatut(int statut);
  // Appends to the body, writing status 200 first if none was written.
  void Ecrire(std::string_view octets);
  // The answer can no longer reach its client whole (what it holds passed what may wait on
  // clients, the client gone): the handler stops writing; what it writes after is dropped, and the
  // listener answers a refusal instead.
  bool Rompue() const { return engagee_ && diffusion_->Rompue(); }
  // The handler cannot finish what it began (a read failed midway): the status and the body written
  // so far are forgotten, and the handler answers anew. True: nothing of it went out (always, for
  // an answer whose handler still runs).
  bool Abandonner();

  int Statut() const { return statut_ ? statut_ : 200; }
  bool StatutEcrit() const { return statut_ != 0; }
  const EnTetes& EnTetesEnvoyes() const { return entetes_; }
  const std::string& Corps() const { return corps_; }
  std::string& CorpsModifiable() { return corps_; }

  // A body that is not copied: `octets` lie in what `garde` keeps alive, and go out after Corps()
  // (empty then), writing status 200 first if none was written.
  void EcrirePartage(std::shared_ptr<const void> garde, std::string_view octets);
  std::string_view CorpsPartage() const { return partage_; }
  const std::shared_ptr<const void>& GardeDuCorps() const { return garde_; }

  // The rest of the body from `source`, after what was written so far (source_de_reponse.hpp).
  // Without a listener that pulls it (tests, workers), the source is drained here, into the body.
  void Tirer(std::unique_ptr<SourceDeReponse> source);
  // The listener's, once the handler is done: the source it pulls, if the handler gave one.
  std::unique_ptr<SourceDeReponse> PrendreSource() { return std::move(source_); }
  // A source failed while the body was made here: what was written is not the whole answer.
  bool Coupee() const { return coupee_; }

  // The listener's, before the handler runs.
  void Brancher(SortieDeReponse* sortie) { diffusion_ = sortie; }
  // The body is held by the listener, not by this object.
  bool DiffusionEngagee() const { return engagee_; }

 private:
  int statut_ = 0;
  EnTetes entetes_{};
  std::string corps_{};
  std::shared_ptr<const void> garde_{};
  std::string_view partage_{};
  SortieDeReponse* diffusion_ = nullptr;
  std::unique_ptr<SourceDeReponse> source_{};
  bool engagee_ = false;
  bool coupee_ = false;
};

// Route options. The body bound applies before the body is read: a larger body answers 413.
struct OptionsRoute {
  std::size_t CorpsMax = 1 << 20;
  // The error text of the 413 answered for a larger body.
  std::string MessageTropVolumineux = "corps de requête trop volumineux";
  // The handler never blocks (no store, no outside call): it runs on the network thread that read
  // the request, without the two thread hops of a worker, which cost more than the answer itself.
  bool SansAttente = false;
  // The handler's time goes into computation (a password derivation): it runs on the listener's
  // small pool for that, one thread per core, never on the shared workers. A request that finds
  // that pool's bounded queue full is answered 503 with Retry-After at once.
  bool CalculLourd = false;
  // Run on the header alone, before a byte of the body is read or 100 Continue is sent, with the
  // path wildcards filled; an answer it writes goes out at once and the connection closes. It
  // must not block: it runs on the network thread. The listener runs it on its own copy of these
  // options, made for each request on its header and kept until the connection reads its next
  // header or ends: what a check keeps in itself (a hold on what the body writes) lasts as long
  // as that request's body may still come, however the body ends, and no longer.
  std::function<void(Reponse&, const Requete&)> AvantLeCorps{};
  // This request's own body bound, from its header alone, for a route whose requests allow fewer
  // bytes than CorpsMax (an upload address bound to a size): applied as CorpsMax is, on the
  // announced length and on a body sent without one as it arrives, and never above CorpsMax. Run
  // after AvantLeCorps let the body come, on the same request, so it sees the wildcards that check
  // saw. It must not block: it runs on the network thread.
  std::function<std::size_t(const Requete&)> BorneDuCorps{};
};

// The method and path-pattern multiplexer: "GET /v0/playlists/{id}", "{reste...}", a trailing "/"
// for a whole subtree. Registering two patterns that match the same requests with neither more
// specific is a programming error: Handle throws std::logic_error and start-up stops.
class Multiplexeur {
 public:
  virtual ~Multiplexeur() = default;
  virtual void Handle(std::string_view motif, Handler h, OptionsRoute options = {}) = 0;
};
