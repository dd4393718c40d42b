#pragma once
// Whether the process is stopping: the server record holds it, the readiness probe reads it, the
// first stop signal sets it. Apart from the stop itself, so the record need not include the drain.
#include <atomic>

class EtatArret {
 public:
  bool EnCours() const { return enCours_.load(); }
  void Annoncer() { enCours_ = true; }

 private:
  std::atomic<bool> enCours_{false};
};
