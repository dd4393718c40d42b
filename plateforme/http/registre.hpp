#pragma once
// Every open connection, and those a newcomer near the connection bound may push out: the kept
// connections idle between two requests, those still waiting for their request's header, and those
// reading a body or writing an answer whose bytes have stopped moving. A graceful stop closes the
// idle ones at the end of its lead time and every one at its bound.
// Each connection keeps its own places in the lists (its Inscription), and every list and place is
// touched under the registry's lock alone, but for the time a transfer last moved, which its
// connection's loop writes as the bytes move, without the lock. A connection may be destroyed only
// outside that lock, as its end takes it (Retirer).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace plateforme::ecoute {

// What the registry asks of a connection it pushes out: to end now, from any thread (its loop may
// be busy); what it was doing ends with an error.
struct Evincable {
  virtual ~Evincable() = default;
  virtual void Evincer() = 0;
};

class Registre {
 public:
  using Horloge = std::chrono::steady_clock;

  struct Inscription;
  struct Entree {
    Horloge::time_point depuis{};
    std::weak_ptr<Evincable> connexion{};
    Inscription* inscription = nullptr;  // alive while `connexion` is
  };
  using Liste = std::list<Entree>;
  // When a transfer's bytes last moved: written by its connection's loop, read under the lock.
  struct Mouvement {
    std::atomic<Horloge::rep> quand{0};
    Mouvement() = default;
    Mouvement(const Mouvement& m) : quand(m.quand.load(std::memory_order_relaxed)) {}
    Mouvement& operator=(const Mouvement& m) {
      quand.store(m.quand.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
  };
  // A connection's places, read and written under the registry's lock only (but `bouge`).
  struct Inscription {
    std::weak_ptr<Evincable> connexion{};
    Liste::iterator ouverte{}, attente{};
    enum class Attente { Aucune, Inactive, EnTete, Transfert } etat = Attente::Aucune;
    bool inscrite = false;
    bool transfertPris = false;  // the registry took it while it moved a body or an answer
    Mouvement bouge{};
  };

  void Inscrire(Inscription& i, std::weak_ptr<Evincable> c);
  void Retirer(Inscription& i);

  // Enters the idle list; false once the stop's lead time is over (no connection waits idle then).
  bool DevenirInactive(Inscription& i);
  // Waiting for the rest of a request's header, since now; stays so until FinEnTete.
  void AttendreEnTete(Inscription& i);
  // Leave their list; false when the registry took the connection away meanwhile, to be closed, as
  // what arrived cannot be told from what was sent after the close.
  bool Reprendre(Inscription& i);
  bool FinEnTete(Inscription& i);
  // Reading a body or writing an answer, its bytes moving since now; stays so until FinTransfert,
  // which is false when the registry took the connection meanwhile (not when none was under way).
  void Transferer(Inscription& i);
  bool FinTransfert(Inscription& i);
  // On the connection's loop, without the lock: the transfer's bytes moved (enough of them to
  // count), or it waits on the server rather than on its client (an answer its handler still
  // writes), and cannot be seen stalled until it moves again.
  static void Bouger(Inscription& i) {
    i.bouge.quand.store(Horloge::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  static void Suspendre(Inscription& i) {
    i.bouge.quand.store(Horloge::time_point::max().time_since_epoch().count(), std::memory_order_relaxed);
  }

  // The end of the stop's lead time: the idle ones close, and none becomes idle any more; how many.
  std::size_t FinirInactives();
  // Near the connection bound, room for a newcomer: the connection idle the longest, one whose
  // header has not come whole within `delaiEnTete` of its first wait, or one whose body or answer
  // has not moved for `delaiImmobile`, the older first (a transfer since its last move). False
  // when none is there to take.
  bool FaireDeLaPlace(Horloge::duration delaiEnTete, Horloge::duration delaiImmobile);
  // Every open connection, for the stop's bound.
  std::vector<std::shared_ptr<Evincable>> Ouvertes();

 private:
  static void Quitter(Liste& l, Inscription& i);

  std::mutex mu_;
  Liste ouvertes_, inactives_, enTete_;  // the last two in the order their wait began
  Liste transferts_;                     // in no order that matters: their moves are read
  bool sansInactives_ = false;
};

}  // namespace plateforme::ecoute
