#pragma once
// The handlers that may block, and where they wait. They run on threads of their own, never on a
// network thread: one blocked there would hold up every connection of its loop. At most `places`
// run at once; a request that finds every place taken waits in a queue, holding no thread, and
// one more than `attenteMax` waiting is refused at once (the listener answers it 503).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plateforme::ecoute {

class Admission {
 public:
  Admission(unsigned places, std::size_t attenteMax);
  // Drops what still waits and joins the threads, after the handlers they run.
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // False when the queue is full: `travail` is dropped without running.
  bool Confier(std::function<void()> travail);
  // What waits is dropped now (released on this thread); the handlers running finish, and their
  // threads end after them.
  void Arreter();
  // After Arreter: waits for the threads.
  void Joindre();

  std::size_t EnAttente() const;

 private:
  void Servir();

  const std::size_t attenteMax_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> file_;
  bool arrete_ = false;
  std::vector<std::thread> fils_;
};

}  // namespace plateforme::ecoute
