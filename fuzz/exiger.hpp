#pragma once
// What a fuzz target asserts of what the code did with its bytes: a broken rule aborts, which
// libFuzzer reports with the input that broke it.
#include <cstdlib>

inline void Exiger(bool condition) {
  if (!condition) { std::abort(); }
}
