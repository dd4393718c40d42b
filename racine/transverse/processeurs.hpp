#pragma once
// The CPUs the process may use, and the listener's threads sized on them. Sized on the machine's
// cores, a server pinned to two of sixty (`taskset`, a container's cpuset or CPU quota) would run
// sixty workers on two CPUs: handlers preempt each other, and the queue bound no longer says how
// much waits.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the cgroup's quota pays for, in whole CPUs rounded up (a quota of half a CPU is one);
// empty when there is no quota or the text cannot be read.
// cgroup v2's cpu.max: "max 100000" (none) or "<quota> <period>".
std::optional<unsigned> processeursDuQuotaV2(std::string_view cpuMax);
// cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us: a quota of -1 is none.
std::optional<unsigned> processeursDuQuotaV1(std::string_view quota, std::string_view periode);

struct ProcesseursPermis {
  unsigned Affinite = 1;            // the CPUs of the affinity mask
  std::optional<unsigned> Quota{};  // what the tightest quota of the process's cgroups pays for
  // The smaller of the two, and at least 1.
  unsigned Nombre() const;
};

// A file's text, empty when it cannot be read.
using LireFichier = std::function<std::string(const std::string& chemin)>;

// `cgroups`: the text of /proc/self/cgroup. The quota of the process's cgroup and of each of its
// ancestors counts, the tightest wins: a limit set on a parent slice binds its children. Both
// hierarchies are read, v2 under /sys/fs/cgroup and v1's cpu controller under /sys/fs/cgroup/cpu.
ProcesseursPermis processeursPermis(unsigned affinite, std::string_view cgroups, const LireFichier& lire);

// The running process's: its affinity mask, its cgroups' files.
ProcesseursPermis processeursDuProcessus();

// The worker threads the handlers run on. `Reglage` is VELKOR_API_FILS_TRAVAIL as read.
struct FilsDeTravail {
  unsigned Nombre = 0;
  std::string Reglage{};
  bool Fixe = false;  // the setting read as a count and gave Nombre
};
constexpr unsigned kFilsDeTravailMax = 1024;

// The setting when it is a count from 1 to kFilsDeTravailMax, else (unset, or anything else, which
// is refused and keeps the default) 4 per CPU the process may use, 8 to 64: handlers may block on
// PostgreSQL, so more of them at once than CPUs, but bounded.
FilsDeTravail filsDeTravail(std::string_view reglage, unsigned processeurs);

// The start-up line: how many workers, from what, and a refused setting.
std::string ligneDesFils(const FilsDeTravail& fils, const ProcesseursPermis& processeurs);
