#pragma once
// The memory store's present: to the microsecond, as PostgreSQL keeps times, so both stores give
// back the same instants.
#include <chrono>

namespace canal {

inline std::chrono::system_clock::time_point MaintenantMicro() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace canal
