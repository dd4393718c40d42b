#pragma once
// The open files a process may hold, and the connection bound held within them: a listener that
// accepts more connections than it has descriptors for fails its accepts under load, and then
// refuses the very clients (probes, balancer checks) that should get through first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the process holds besides its connections.
struct DescripteursFixes {
  std::size_t Pool = 0;     // the PostgreSQL pool's connections (none in memory mode)
  std::size_t Boucles = 0;  // the listener's event loops, its control loop left out
  std::size_t Ecoutes = 2;  // listening sockets: an address may name both families
};

// Raises the soft limit of open files to the hard one; the soft limit in force afterwards (the
// former one if the raise is refused), empty when it cannot be read or has no bound.
std::optional<std::uint64_t> leverLaLimiteDeFichiers();

// The connection bound that fits `limite` open files: `demandees` when it fits, else as many as the
// files left after the fixed needs allow, and never under 1 (a server closed to all is no bound).
std::size_t connexionsPermises(std::size_t demandees, std::uint64_t limite, const DescripteursFixes& fixes);

// The start-up line that says the bound was lowered; nothing when it was not.
std::optional<std::string> ligneConnexionsAbaissees(std::size_t demandees, std::size_t permises, std::uint64_t limite);
