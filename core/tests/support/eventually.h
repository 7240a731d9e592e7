#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velloran::testing {

// Polls `done` until it holds or `limit` has passed; false after a time-out.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::microseconds poll = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace velloran::testing
