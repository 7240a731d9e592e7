// Time from an XTest key press, sent to a private Xvfb, to the key listener's callback.

#include <velloran/key_listener.h>
#include <velloran/x11_event_tap.h>

#include "xvfb.h"

#include <benchmark/benchmark.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace velloran {
namespace {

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
constexpr int PRESSES = 1000;

void BM_XTestKeyToCallback(benchmark::State& state) {
  testing::XvfbServer server;
  setenv("DISPLAY", server.display().c_str(), 1);
  testing::XTestKeyboard keyboard(server.display());
  auto arrivals = std::make_shared<Arrivals>();
  const auto started = start_listener(make_x11_event_tap(), [arrivals](bool, Key) {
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
    for (int i = 0; i < PRESSES; ++i) {
      const unsigned x_code = KEYS[static_cast<std::size_t>(i) % std::size(KEYS)] + testing::X_OFFSET;
      Clock::time_point arrived;
      const Clock::time_point sent = Clock::now();
      keyboard.press(x_code);
      if (!arrivals->wait_for(++expected, arrived)) {
        state.SkipWithError("a press did not arrive");
        return;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
      keyboard.release(x_code);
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
BENCHMARK(BM_XTestKeyToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
