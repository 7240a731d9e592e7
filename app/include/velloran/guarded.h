#pragma once

#include <mutex>
#include <utility>

namespace velloran {

// A value behind its own mutex. `with` runs `f` on the value with the mutex held;
// `get` copies it out.
template <class T>
struct Guarded {
  Guarded() = default;
  explicit Guarded(T initial) : value(std::move(initial)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex);
    return std::forward<F>(f)(value);
  }

  T get() {
    std::lock_guard lock(mutex);
    return value;
  }

  void set(T next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }

  std::mutex mutex;
  T value{};
};

}  // namespace velloran
