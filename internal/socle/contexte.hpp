#pragma once
// What travels with one request through the layers: its deadline and, behind a guard, its account.
#include <chrono>
#include <memory>
#include <optional>

struct Compte;

// A store's read snapshot held open for one request. Only the store that opened it knows what it
// holds; every read that store makes with a context carrying it sees that one state.
struct InstantaneOuvert {
  virtual ~InstantaneOuvert() = default;
};

// Whether the client a request came from is still connected. The listener attaches one to each
// request; work done for that client alone (a long read from an outside service) may stop early.
struct PresenceClient {
  virtual ~PresenceClient() = default;
  virtual bool Parti() const = 0;
};

struct Contexte {
  using Horloge = std::chrono::steady_clock;

  std::optional<Horloge::time_point> Echeance{};
  std::shared_ptr<const Compte> CompteAttache{};
  std::shared_ptr<InstantaneOuvert> Instantane{};
  std::shared_ptr<const PresenceClient> Client{};  // absent outside the listener (tests, workers)

  // A context whose deadline is the earlier of its own and now + d.
  Contexte AvecDelai(Horloge::duration d) const {
    Contexte c = *this;
    auto t = Horloge::now() + d;
    if (!c.Echeance || t < *c.Echeance) { c.Echeance = t; }
    return c;
  }
  bool Expire() const { return Echeance && Horloge::now() >= *Echeance; }
  // True once the client is known to have closed its connection; false when nobody can tell.
  bool ClientParti() const { return Client && Client->Parti(); }
  // Time left before the deadline, or nothing when there is none.
  std::optional<Horloge::duration> Reste() const {
    if (!Echeance) { return std::nullopt; }
    auto r = *Echeance - Horloge::now();
    return r < Horloge::duration::zero() ? Horloge::duration::zero() : r;
  }
};

// A context that carries the account; the session guard attaches every signed-in account this way.
Contexte AvecCompte(const Contexte& ctx, const Compte& c);
