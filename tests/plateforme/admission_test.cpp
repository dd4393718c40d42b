// The admission of handlers: bounded places, a bounded queue, a refusal past it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "plateforme/http/admission.hpp"

namespace {

using namespace std::chrono_literals;

// At most `places` handlers at once, the others waiting in order; one more than the queue holds is
// refused at once, and a stop drops what waits.
TEST(Admission, DesPlacesBorneesUneFileBorneeEtLeRefusAuDela) {
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::atomic<int> enCours{0}, auPlusHaut{0};
  std::mutex mu;
  std::string ordre;
  plateforme::ecoute::Admission a(2, 2);
  auto travail = [&](char nom) {
    return [&, nom] {
      const int n = ++enCours;
      for (int m = auPlusHaut; n > m && !auPlusHaut.compare_exchange_weak(m, n);) {}
      libere.wait();
      {
        std::lock_guard verrou(mu);
        ordre += nom;
      }
      --enCours;
    };
  };
  ASSERT_TRUE(a.Confier(travail('a')));
  ASSERT_TRUE(a.Confier(travail('b')));
  for (auto fin = std::chrono::steady_clock::now() + 2s; enCours < 2 && std::chrono::steady_clock::now() < fin;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(a.Confier(travail('c')));
  ASSERT_TRUE(a.Confier(travail('d')));
  EXPECT_FALSE(a.Confier(travail('e')));
  EXPECT_EQ(a.EnAttente(), 2u);
  liberer.set_value();
  for (auto fin = std::chrono::steady_clock::now() + 2s; a.EnAttente() > 0 && std::chrono::steady_clock::now() < fin;) {
    std::this_thread::sleep_for(1ms);
  }
  a.Arreter();
  a.Joindre();
  EXPECT_EQ(auPlusHaut.load(), 2);
  EXPECT_EQ(ordre.size(), 4u);  // the two waiting ran once places came free
  EXPECT_FALSE(a.Confier([] {}));

  plateforme::ecoute::Admission b(1, 4);
  std::promise<void> tenir;
  std::shared_future<void> tenu = tenir.get_future().share();
  std::atomic<int> lances{0};
  ASSERT_TRUE(b.Confier([&] {
    ++lances;
    tenu.wait();
  }));
  for (auto fin = std::chrono::steady_clock::now() + 2s; lances == 0 && std::chrono::steady_clock::now() < fin;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(b.Confier([&] { ++lances; }));
  b.Arreter();  // drops the one waiting; the one running finishes
  tenir.set_value();
  b.Joindre();
  EXPECT_EQ(lances.load(), 1);
}

}  // namespace
