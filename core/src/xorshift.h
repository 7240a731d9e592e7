#pragma once

#include <cstdint>

namespace velloran {

// One step of the 32-bit xorshift generator (13, 17, 5) that humanises velocities.
inline std::uint32_t xorshift32(std::uint32_t& state) {
  std::uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

}  // namespace velloran
