#include "plateforme/http/admission.hpp"

#include <algorithm>
#include <utility>

namespace plateforme::ecoute {

Admission::Admission(unsigned places, std::size_t attenteMax) : attenteMax_(attenteMax) {
  for (unsigned i = 0; i < std::max(1u, places); ++i) { fils_.emplace_back([this] { Servir(); }); }
}

Admission::~Admission() {
  Arreter();
  Joindre();
}

bool Admission::Confier(std::function<void()> travail) {
  {
    std::lock_guard verrou(mu_);
    if (arrete_ || file_.size() >= attenteMax_) { return false; }
    file_.push_back(std::move(travail));
  }
  cv_.notify_one();
  return true;
}

void Admission::Arreter() {
  std::deque<std::function<void()>> abandonnes;
  {
    std::lock_guard verrou(mu_);
    arrete_ = true;
    abandonnes.swap(file_);
  }
  cv_.notify_all();
  // Released here, out of the lock: each may hold a connection whose end takes other locks.
}

void Admission::Joindre() {
  for (auto& f : fils_) {
    if (f.joinable()) { f.join(); }
  }
}

std::size_t Admission::EnAttente() const {
  std::lock_guard verrou(mu_);
  return file_.size();
}

// One thread: the first request waiting, each in the order they came; a place is a free thread.
void Admission::Servir() {
  while (true) {
    std::function<void()> travail;
    {
      std::unique_lock verrou(mu_);
      cv_.wait(verrou, [this] { return arrete_ || !file_.empty(); });
      if (arrete_) { return; }
      travail = std::move(file_.front());
      file_.pop_front();
    }
    travail();
  }
}

}  // namespace plateforme::ecoute
