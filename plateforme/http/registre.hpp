#pragma once
// Every open connection, and those a newcomer near the connection bound may push out: the kept
// connections idle between two requests, and those still waiting for their request's header. A
// graceful stop closes the idle ones at the end of its lead time and every one at its bound.
// Each connection keeps its own places in the lists (its Inscription), and every list and place is
// touched under the registry's lock alone. A connection may be destroyed only outside that lock,
// as its end takes it (Retirer).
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
  // A connection's places, read and written under the registry's lock only.
  struct Inscription {
    std::weak_ptr<Evincable> connexion{};
    Liste::iterator ouverte{}, attente{};
    enum class Attente { Aucune, Inactive, EnTete } etat = Attente::Aucune;
    bool inscrite = false;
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

  // The end of the stop's lead time: the idle ones close, and none becomes idle any more; how many.
  std::size_t FinirInactives();
  // Near the connection bound, room for a newcomer: the connection idle the longest, or one whose
  // header has not come whole within `delaiEnTete` of its first wait, the older first. False when
  // none is there to take.
  bool FaireDeLaPlace(Horloge::duration delaiEnTete);
  // Every open connection, for the stop's bound.
  std::vector<std::shared_ptr<Evincable>> Ouvertes();

 private:
  static void Quitter(Liste& l, Inscription& i);

  std::mutex mu_;
  Liste ouvertes_, inactives_, enTete_;  // the last two in the order their wait began
  bool sansInactives_ = false;
};

}  // namespace plateforme::ecoute
