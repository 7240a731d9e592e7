#pragma once

// The time from a key press to the key listener's callback, for the listener benchmarks
// (header only, so that the test support links no benchmark library).

#include <velloran/event_tap.h>
#include <velloran/key_listener.h>

#include <benchmark/benchmark.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velloran::testing {

// Starts a listener over `backend`, then presses and releases keys 1000 times through
// `press` and `release` (by Linux code), each once the one before has arrived. Sets the
// counters median_us, p99_us and max_us of the time from just before each press to its
// callback.
inline void measure_press_to_callback(benchmark::State& state,
                                      std::shared_ptr<event_tap::Backend> backend,
                                      const std::function<void(unsigned)>& press,
                                      const std::function<void(unsigned)>& release) {
  using Clock = std::chrono::steady_clock;
  struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
    Clock::time_point last;

    // Waits for the arrival with this number; gives its time, or none after a few seconds.
    bool wait_for(std::size_t number, Clock::time_point& when) {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return count >= number; })) {
        return false;
      }
      when = last;
      return true;
    }
  };
  constexpr unsigned KEYS[] = {KEY_A, KEY_S, KEY_D, KEY_F, KEY_J, KEY_K, KEY_L, KEY_SPACE};
  constexpr std::size_t PRESSES = 1000;

  auto arrivals = std::make_shared<Arrivals>();
  const auto started = start_listener(std::move(backend), [arrivals](bool, Key) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(arrivals->mutex);
    ++arrivals->count;
    arrivals->last = now;
    arrivals->changed.notify_all();
  });
  if (!started) {
    state.SkipWithError("the listener did not start");
    return;
  }

  std::vector<double> micros;
  micros.reserve(PRESSES);
  std::size_t expected = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < PRESSES; ++i) {
      const unsigned code = KEYS[i % std::size(KEYS)];
      Clock::time_point arrived;
      const Clock::time_point sent = Clock::now();
      press(code);
      if (!arrivals->wait_for(++expected, arrived)) {
        state.SkipWithError("a press did not arrive");
        return;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
      release(code);
      if (!arrivals->wait_for(++expected, arrived)) {
        state.SkipWithError("a release did not arrive");
        return;
      }
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}

}  // namespace velloran::testing
