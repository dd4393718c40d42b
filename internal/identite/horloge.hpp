#pragma once
// The present instant as a store or a handler group sees it; tests give their own to step over time.
#include <chrono>
#include <functional>

namespace identite {

using Instant = std::chrono::system_clock::time_point;
// Empty: the system's clock.
using Horloge = std::function<Instant()>;

}  // namespace identite
