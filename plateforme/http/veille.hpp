#pragma once
// The answers being written on one event loop, looked at by one ticker of that loop rather than
// each by a timer of its own: an answer asks the kernel for no timer and no look at its socket,
// and a loop re-arms one timer a tick whatever its traffic. Touched on its loop alone.
#include <chrono>

namespace plateforme::ecoute {

class Veille {
 public:
  using Horloge = std::chrono::steady_clock;

  // What a tick looks at; its place in the list is its own.
  class Veillee {
   public:
    virtual ~Veillee() = default;
    virtual void Veiller(Horloge::time_point maintenant) = 0;

   private:
    friend class Veille;
    Veillee* precedente_ = nullptr;
    Veillee* suivante_ = nullptr;
    bool inscrite_ = false;
  };

  void Inscrire(Veillee& v) {
    if (v.inscrite_) { return; }
    v.inscrite_ = true;
    v.precedente_ = nullptr;
    v.suivante_ = tete_;
    if (tete_ != nullptr) { tete_->precedente_ = &v; }
    tete_ = &v;
  }
  void Retirer(Veillee& v) {
    if (!v.inscrite_) { return; }
    v.inscrite_ = false;
    if (v.precedente_ != nullptr) {
      v.precedente_->suivante_ = v.suivante_;
    } else {
      tete_ = v.suivante_;
    }
    if (v.suivante_ != nullptr) { v.suivante_->precedente_ = v.precedente_; }
    if (&v == prochaine_) { prochaine_ = v.suivante_; }
    v.precedente_ = v.suivante_ = nullptr;
  }
  // Each one looked at once; one may leave the list as it is looked at, or another with it.
  void Tourner(Horloge::time_point maintenant) {
    for (Veillee* v = tete_; v != nullptr; v = prochaine_) {
      prochaine_ = v->suivante_;
      v->Veiller(maintenant);
    }
    prochaine_ = nullptr;
  }

 private:
  Veillee* tete_ = nullptr;
  Veillee* prochaine_ = nullptr;  // during a tick: the next to look at, kept right as others leave
};

}  // namespace plateforme::ecoute
