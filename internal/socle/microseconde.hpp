#pragma once
// PostgreSQL keeps instants to the microsecond: a memory store, or an answer given before the row is
// read back, keeps what a round trip through it would give.
#include <chrono>

// Cut down to the microsecond, towards the past (the parameters sent to PostgreSQL are cut so too).
inline std::chrono::system_clock::time_point AuMicroseconde(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::microseconds>(t);
}
