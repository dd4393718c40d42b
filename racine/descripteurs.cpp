#include "racine/descripteurs.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>

namespace {
// A connection holds its socket and, while a client is slow to take its answer, the unlinked file
// the answer's rest waits in.
constexpr std::uint64_t kParConnexion = 2;
// Each event loop's reactor holds an epoll descriptor, an eventfd and a timerfd.
constexpr std::uint64_t kParBoucle = 3;
// The logs, the SMTP and HTTP clients, /dev/urandom, a connection accepted only to be refused.
constexpr std::uint64_t kMarge = 64;
}  // namespace

std::optional<std::uint64_t> leverLaLimiteDeFichiers() {
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) { return std::nullopt; }
  if (l.rlim_cur < l.rlim_max) {
    rlimit levee{.rlim_cur = l.rlim_max, .rlim_max = l.rlim_max};
    // An unbounded hard limit cannot be the soft one on Linux (it stops at fs.nr_open): the
    // former soft limit then stays, and the bound is held within it.
    if (::setrlimit(RLIMIT_NOFILE, &levee) == 0) { l.rlim_cur = l.rlim_max; }
  }
  if (l.rlim_cur == RLIM_INFINITY) { return std::nullopt; }
  return static_cast<std::uint64_t>(l.rlim_cur);
}

std::size_t connexionsPermises(std::size_t demandees, std::uint64_t limite, const DescripteursFixes& fixes) {
  const std::uint64_t fixe = fixes.Pool + kParBoucle * (fixes.Boucles + 1) + fixes.Ecoutes + kMarge;
  const std::uint64_t reste = limite > fixe ? limite - fixe : 0;
  const std::uint64_t tiennent = std::max<std::uint64_t>(1, reste / kParConnexion);
  return tiennent < demandees ? static_cast<std::size_t>(tiennent) : demandees;
}

std::optional<std::string> ligneConnexionsAbaissees(std::size_t demandees, std::size_t permises, std::uint64_t limite) {
  if (permises >= demandees) { return std::nullopt; }
  return fmt::format("http: VELKOR_API_CONNEXIONS_MAX abaissé de {} à {} : {} fichiers ouverts permis", demandees,
                     permises, limite);
}
