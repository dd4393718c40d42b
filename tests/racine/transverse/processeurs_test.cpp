// The CPUs the process may use, from its affinity mask and its cgroups' quota files as the kernel
// writes them, and the worker count and start-up line drawn from them.
#include "racine/transverse/processeurs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <string>

namespace {

TEST(Processeurs, LesQuotasSeLisentEnProcesseursEntiersArrondisAuDessus) {
  struct Cas {
    const char* cpuMax;
    std::optional<unsigned> attendu;
  };
  const Cas v2[] = {
      {"max 100000\n", std::nullopt},  // no quota
      {"max", std::nullopt},           // no period either
      {"200000 100000\n", 2u},         // two CPUs
      {"150000 100000\n", 2u},         // one and a half: the half is a CPU the threads may use
      {"50000 100000\n", 1u},          // half a CPU is still one
      {"1000 100000\n", 1u},           // the kernel's smallest quota
      {"400000 50000", 8u},            // another period
      {"0 100000", std::nullopt},      // no quota the kernel writes: ignored, not zero CPUs
      {"200000 0", std::nullopt},      // nor a period of zero
      {"-1 100000", std::nullopt},     // v1's spelling of none, misplaced
      {"2e5 100000", std::nullopt},    // not a count
      {"", std::nullopt},              // the file is absent
      {"200000", std::nullopt},        // half a line
  };
  for (const Cas& c : v2) {
    SCOPED_TRACE(c.cpuMax);
    EXPECT_EQ(processeursDuQuotaV2(c.cpuMax), c.attendu);
  }
  struct CasV1 {
    const char* quota;
    const char* periode;
    std::optional<unsigned> attendu;
  };
  const CasV1 v1[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"300000\n", "100000\n", 3u},
      {"250000\n", "100000\n", 3u},
      {"20000\n", "100000\n", 1u},
      {"300000\n", "", std::nullopt},  // the period file unreadable
      {"", "", std::nullopt},
  };
  for (const CasV1& c : v1) {
    SCOPED_TRACE(std::string(c.quota) + " / " + c.periode);
    EXPECT_EQ(processeursDuQuotaV1(c.quota, c.periode), c.attendu);
  }
}

// The mask and every quota of the process's cgroups and of their ancestors: the tightest wins.
TEST(Processeurs, LeMasqueEtLeQuotaLePlusSerreDecident) {
  struct Cas {
    const char* nom;
    unsigned affinite;
    std::string cgroups;  // /proc/self/cgroup
    std::map<std::string, std::string> fichiers;
    std::optional<unsigned> quota;
    unsigned nombre;
  };
  const Cas cas[] = {
      {"sans groupe lisible", 15, "", {}, std::nullopt, 15},
      {"v2 sans quota", 15, "0::/\n", {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, std::nullopt, 15},
      {"v2, le quota d'un conteneur", 15, "0::/\n", {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2u, 2},
      {"v2, le masque plus serré que le quota", 2, "0::/\n", {{"/sys/fs/cgroup/cpu.max", "800000 100000\n"}}, 8u, 2},
      {"v2, le quota d'une tranche parente",
       15,
       "0::/system.slice/velkor.service\n",
       {{"/sys/fs/cgroup/system.slice/velkor.service/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/system.slice/cpu.max", "300000 100000\n"}},
       3u,
       3},
      {"v2, le groupe plus serré que son parent",
       15,
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "100000 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
       1u,
       1},
      {"v1, le contrôleur cpu seul",
       15,
       "4:memory:/x\n1:cpu:/docker/abc\n0::/\n",
       {{"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
       4u,
       4},
      {"v1, cpu monté avec cpuacct",
       15,
       "3:cpu,cpuacct:/\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2u,
       2},
      {"v1 sans quota",
       15,
       "1:cpu:/\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt,
       15},
      // cpuacct and cpuset are not cpu: their folders hold no quota to read.
      {"v1, ni cpuacct ni cpuset",
       15,
       "2:cpuacct:/q\n3:cpuset:/q\n",
       {{"/sys/fs/cgroup/cpu/q/cpu.cfs_quota_us", "100000\n"}, {"/sys/fs/cgroup/cpu/q/cpu.cfs_period_us", "100000\n"}},
       std::nullopt,
       15},
      {"une ligne illisible passée",
       15,
       "n'importe quoi\n0::/\n",
       {{"/sys/fs/cgroup/cpu.max", "200000 100000"}},
       2u,
       2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const ProcesseursPermis p = processeursPermis(c.affinite, c.cgroups, [&](const std::string& chemin) {
      auto f = c.fichiers.find(chemin);
      return f == c.fichiers.end() ? std::string() : f->second;
    });
    EXPECT_EQ(p.Affinite, c.affinite);
    EXPECT_EQ(p.Quota, c.quota);
    EXPECT_EQ(p.Nombre(), c.nombre);
  }
}

// The running process: no more than its own mask says, however many cores the machine has.
TEST(Processeurs, LeProcessusCompteSonMasque) {
  cpu_set_t masque;
  CPU_ZERO(&masque);
  ASSERT_EQ(::sched_getaffinity(0, sizeof masque, &masque), 0);
  const ProcesseursPermis p = processeursDuProcessus();
  EXPECT_EQ(p.Affinite, static_cast<unsigned>(CPU_COUNT(&masque)));
  EXPECT_GE(p.Nombre(), 1u);
  EXPECT_LE(p.Nombre(), p.Affinite);
}

TEST(Processeurs, LesFilsDeTravailSuiventLesProcesseursSaufReglage) {
  struct Cas {
    const char* reglage;
    unsigned processeurs;
    unsigned nombre;
    bool fixe;
    const char* ligne;
  };
  const Cas cas[] = {
      {"", 2, 8, false, "http: 8 fils de travail (2 processeurs permis)"},
      {"", 1, 8, false, "http: 8 fils de travail (1 processeur permis)"},
      {"", 3, 12, false, "http: 12 fils de travail (3 processeurs permis)"},
      {"", 15, 60, false, "http: 60 fils de travail (15 processeurs permis)"},
      {"", 64, 64, false, "http: 64 fils de travail (64 processeurs permis)"},
      {"3", 2, 3, true, "http: 3 fils de travail, fixés par VELKOR_API_FILS_TRAVAIL (2 processeurs permis)"},
      {"1", 15, 1, true, "http: 1 fil de travail, fixé par VELKOR_API_FILS_TRAVAIL (15 processeurs permis)"},
      {"200", 2, 200, true, "http: 200 fils de travail, fixés par VELKOR_API_FILS_TRAVAIL (2 processeurs permis)"},
      {"1024", 2, 1024, true, "http: 1024 fils de travail, fixés par VELKOR_API_FILS_TRAVAIL (2 processeurs permis)"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string("«") + c.reglage + "» sur " + std::to_string(c.processeurs));
    const FilsDeTravail f = filsDeTravail(c.reglage, c.processeurs);
    EXPECT_EQ(f.Nombre, c.nombre);
    EXPECT_EQ(f.Fixe, c.fixe);
    EXPECT_EQ(ligneDesFils(f, ProcesseursPermis{.Affinite = c.processeurs, .Quota = std::nullopt}), c.ligne);
  }
  // Refused, as the other counts are: the default stays, and the line names what was refused.
  for (const char* refuse : {"0", "1025", "-3", " 3", "3 ", "huit", "99999999999"}) {
    SCOPED_TRACE(std::string("«") + refuse + "»");
    const FilsDeTravail f = filsDeTravail(refuse, 3);
    EXPECT_EQ(f.Nombre, 12u);
    EXPECT_FALSE(f.Fixe);
    EXPECT_EQ(ligneDesFils(f, ProcesseursPermis{.Affinite = 3, .Quota = std::nullopt}),
              fmt::format("http: VELKOR_API_FILS_TRAVAIL refusé (\"{}\", attendu un entier de 1 à 1024) : "
                          "12 fils de travail (3 processeurs permis)",
                          refuse));
  }
}

// The quota, when there is one, is named beside the mask: it tells an operator which of the two to raise.
TEST(Processeurs, LaLigneNommeLeQuotaQuandIlYEnAUn) {
  const ProcesseursPermis p{.Affinite = 15, .Quota = 2u};
  EXPECT_EQ(ligneDesFils(filsDeTravail("", p.Nombre()), p),
            "http: 8 fils de travail (2 processeurs permis : masque d'affinité 15, quota du cgroup 2)");
}

}  // namespace
