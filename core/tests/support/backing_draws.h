#pragma once

#include <cstddef>
#include <cstdint>

namespace velloran::testing {

// A reference for the accompaniment's random draws: 32-bit xorshift 13/17/5 from its seed.
struct BackingDraws {
  std::uint32_t x = 0x9E3779B9u;
  std::uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  void skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) next();
  }
};

}  // namespace velloran::testing
