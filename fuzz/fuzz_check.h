#pragma once

// What a fuzz target asserts: a broken promise aborts with its text, so that libFuzzer
// keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace velloran::fuzz {

inline void check(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

}  // namespace velloran::fuzz
