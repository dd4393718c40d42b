/*
 * Works out how many CPUs the process may use, then how many worker threads to run on them. The
 * affinity mask gives a first count; processeursPermis then follows the cgroups named in the
 * process's own list up to the root and keeps the tightest quota. filsDeTravail turns the smaller
 * figure, or a valid setting, into a thread count, and ligneDesFils words the outcome for the log.
 * A quota file that is missing or unreadable counts as no quota, so the sizing falls back on the
 * mask instead of failing.
 */
#include "racine/transverse/processeurs.hpp"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "internal/socle/texte.hpp"
#include "racine/config.hpp"

namespace {
// Newlines are dropped at the end alone, where the kernel's files carry one.
std::string_view sansBlancs(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) { s.remove_suffix(1); }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) { s.remove_prefix(1); }
  return s;
}

// Digits only: a sign, a decimal point or a count past 18 digits is no quota the kernel writes.
std::optional<std::uint64_t> entier(std::string_view s) {
  // Eighteen digits stay below 10^18, so neither the loop nor the sum in processeursDuQuota can
  // overflow 64 bits.
  if (s.empty() || s.size() > 18) { return std::nullopt; }
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') { return std::nullopt; }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::optional<unsigned> processeursDuQuota(std::optional<std::uint64_t> quota, std::optional<std::uint64_t> periode) {
  // A zero period would divide by zero. A v1 quota of "-1" arrives here empty, since entier
  // refuses the sign.
  if (!quota || !periode || *quota == 0 || *periode == 0) { return std::nullopt; }
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2, and 50000 over 100000 gives 1.
  const std::uint64_t n = (*quota + *periode - 1) / *periode;
  return static_cast<unsigned>(std::min<std::uint64_t>(n, std::numeric_limits<unsigned>::max()));
}

// Empty means unlimited, not zero: it yields to any number, and two empties stay empty.
std::optional<unsigned> auPlusSerre(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) { return b; }
  if (!b) { return a; }
  return std::min(*a, *b);
}

// The folder of `chemin` and each of its parents up to the hierarchy's root (""), tightest first.
template <typename F>
void versLaRacine(std::string_view chemin, F&& chaque) {
  // "/a/b" visits "/a/b", "/a", then "". The root "/" loses its slash first, so it is visited
  // once, as "".
  while (!chemin.empty() && chemin.back() == '/') { chemin.remove_suffix(1); }
  for (;;) {
    chaque(chemin);
    if (chemin.empty()) { return; }
    const auto barre = chemin.rfind('/');
    chemin = chemin.substr(0, barre == std::string_view::npos ? 0 : barre);
  }
}

// Compares whole names between commas: "cpu,cpuacct" matches, "cpuset" does not.
bool controleCpu(std::string_view controleurs) {
  for (;;) {
    const auto virgule = controleurs.find(',');
    if (controleurs.substr(0, virgule) == "cpu") { return true; }
    if (virgule == std::string_view::npos) { return false; }
    controleurs.remove_prefix(virgule + 1);
  }
}

unsigned affiniteDuProcessus() {
  // A mask wider than cpu_set_t's 1,024 CPUs is refused with EINVAL: asked again, twice as wide.
  for (int taille = CPU_SETSIZE; taille <= 64 * CPU_SETSIZE; taille *= 2) {
    cpu_set_t* masque = CPU_ALLOC(taille);
    if (masque == nullptr) { break; }
    const std::size_t octets = CPU_ALLOC_SIZE(taille);
    const int lu = ::sched_getaffinity(0, octets, masque);
    // Saved before CPU_FREE, which may change errno.
    const int erreur = errno;
    const int n = lu == 0 ? CPU_COUNT_S(octets, masque) : 0;
    CPU_FREE(masque);
    if (lu == 0) { return static_cast<unsigned>(std::max(1, n)); }
    // A wider mask cures EINVAL alone; another error goes to the fallback below.
    if (erreur != EINVAL) { break; }
  }
  // hardware_concurrency may answer 0 when it does not know, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string lireFichier(const std::string& chemin) {
  // Whole, by its stream: the kernel's pseudo-files announce a size of 0.
  std::ifstream f(chemin);
  return f ? std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()) : std::string();
}

std::string pluriel(unsigned n, std::string_view un, std::string_view plusieurs) {
  return fmt::format("{} {}", n, n == 1 ? un : plusieurs);
}
}  // namespace

std::optional<unsigned> processeursDuQuotaV2(std::string_view cpuMax) {
  cpuMax = sansBlancs(cpuMax);
  const auto espace = cpuMax.find(' ');
  if (espace == std::string_view::npos) { return std::nullopt; }  // "max" alone included
  const std::string_view quota = cpuMax.substr(0, espace);
  if (quota == "max") { return std::nullopt; }
  return processeursDuQuota(entier(quota), entier(sansBlancs(cpuMax.substr(espace + 1))));
}

std::optional<unsigned> processeursDuQuotaV1(std::string_view quota, std::string_view periode) {
  return processeursDuQuota(entier(sansBlancs(quota)), entier(sansBlancs(periode)));
}

unsigned ProcesseursPermis::Nombre() const { return std::max(1u, Quota ? std::min(Affinite, *Quota) : Affinite); }

ProcesseursPermis processeursPermis(unsigned affinite, std::string_view cgroups, const LireFichier& lire) {
  ProcesseursPermis p{.Affinite = affinite, .Quota = std::nullopt};
  while (!cgroups.empty()) {
    const auto finDeLigne = cgroups.find('\n');
    const std::string_view ligne = cgroups.substr(0, finDeLigne);
    // The line is consumed before it is parsed, so the `continue` below still moves forward.
    // `ligne` stays valid: only the view's start shifts, not the text.
    cgroups.remove_prefix(finDeLigne == std::string_view::npos ? cgroups.size() : finDeLigne + 1);
    // "<id>:<controllers>:<path>"; v2's line is "0::<path>".
    const auto a = ligne.find(':');
    // The first two colons alone split the line; a path may hold others.
    const auto b = a == std::string_view::npos ? a : ligne.find(':', a + 1);
    if (b == std::string_view::npos) { continue; }
    const std::string_view id = ligne.substr(0, a);
    const std::string_view controleurs = ligne.substr(a + 1, b - a - 1);
    const std::string_view chemin = ligne.substr(b + 1);
    // On a host that mounts both hierarchies, v2's line and v1's cpu line both come through this
    // loop and feed the same minimum.
    if (id == "0" && controleurs.empty()) {
      versLaRacine(chemin, [&](std::string_view d) {
        // For "/a/b" this reads cpu.max under /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and
        // /sys/fs/cgroup. A folder without the file gives an empty text, which leaves the quota
        // found so far.
        p.Quota = auPlusSerre(p.Quota, processeursDuQuotaV2(lire(fmt::format("/sys/fs/cgroup{}/cpu.max", d))));
      });
    } else if (controleCpu(controleurs)) {
      versLaRacine(chemin, [&](std::string_view d) {
        p.Quota =
            auPlusSerre(p.Quota, processeursDuQuotaV1(lire(fmt::format("/sys/fs/cgroup/cpu{}/cpu.cfs_quota_us", d)),
                                                      lire(fmt::format("/sys/fs/cgroup/cpu{}/cpu.cfs_period_us", d))));
      });
    }
  }
  return p;
}

ProcesseursPermis processeursDuProcessus() {
  return processeursPermis(affiniteDuProcessus(), lireFichier("/proc/self/cgroup"), lireFichier);
}

FilsDeTravail filsDeTravail(std::string_view reglage, unsigned processeurs) {
  // 1 CPU gives 8 threads, 6 give 24, and 16 or more reach the cap of 64.
  FilsDeTravail f{.Nombre = std::clamp(4 * processeurs, 8u, 64u), .Reglage = std::string(reglage), .Fixe = false};
  // Given 0 as its default, the house's reading of a bound answers 0 for all it refuses (empty,
  // zero, a sign, letters): those keep the count of the CPUs.
  if (const std::size_t n = borneDepuisEnv(reglage, 0); n >= 1 && n <= kFilsDeTravailMax) {
    f.Nombre = static_cast<unsigned>(n);
    f.Fixe = true;
  }
  return f;
}

std::string ligneDesFils(const FilsDeTravail& fils, const ProcesseursPermis& processeurs) {
  std::string permis = pluriel(processeurs.Nombre(), "processeur permis", "processeurs permis");
  if (processeurs.Quota) {
    permis += fmt::format(" : masque d'affinité {}, quota du cgroup {}", processeurs.Affinite, *processeurs.Quota);
  }
  const std::string travail = pluriel(fils.Nombre, "fil de travail", "fils de travail");
  if (fils.Fixe) {
    return fmt::format("http: {}, {} par VELKOR_API_FILS_TRAVAIL ({})", travail, fils.Nombre == 1 ? "fixé" : "fixés",
                       permis);
  }
  // A setting that is present but did not fix the count was refused: the line quotes it and still
  // states the default used.
  if (!fils.Reglage.empty()) {
    return fmt::format("http: VELKOR_API_FILS_TRAVAIL refusé ({}, attendu un entier de 1 à {}) : {} ({})",
                       Quoter(fils.Reglage), kFilsDeTravailMax, travail, permis);
  }
  return fmt::format("http: {} ({})", travail, permis);
}
