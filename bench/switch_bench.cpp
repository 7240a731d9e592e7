// How long a change of instrument or style holds the render callback up: a thread renders
// the engine in 256-frame buffers at the pace of a 44100 Hz device, taking the engine
// mutex as the render callback does, while this thread switches instruments and styles
// as fast as a user could click through them. Each change is prepared first, without the
// mutex, as the program's commands prepare theirs.
#include <velloran/backing.h>
#include <velloran/instruments.h>
#include <velloran/shared_engine.h>
#include <velloran/soundbank.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shipped_bank.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PERIOD = 256;
constexpr std::uint32_t RATE = 44100;
const auto PERIOD_TIME = std::chrono::nanoseconds(1'000'000'000LL * PERIOD / RATE);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's peak RSS in MB: with every instrument and style used, a bank that reads
// presets as they are selected holds the samples of all of them.
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1.0;
}

// Every instrument in turn, then every style in turn (with a chord held), for a few
// seconds; the render thread's waits for the mutex and this thread's holds of it.
void BM_SwitchWhileRendering(benchmark::State& state) {
  using velloran::Key;
  auto engine = std::make_shared<velloran::SharedEngine>(shipped_bank(), RATE);
  std::atomic<bool> stop{false};
  std::vector<double> waits;
  waits.reserve(100000);
  std::thread renderer([&] {
    std::vector<float> left(PERIOD), right(PERIOD);
    auto next = Clock::now();
    while (!stop.load()) {
      const auto asked = Clock::now();
      {
        std::lock_guard lock(engine->mutex);
        waits.push_back(ms(Clock::now() - asked));
        engine->engine.render(left, right);
      }
      next += PERIOD_TIME;
      std::this_thread::sleep_until(next);
    }
  });
  double longest_hold = 0;
  int switches = 0;
  const Key chord[] = {Key::KeyA, Key::KeyD, Key::KeyG};
  const auto timed = [&](auto change) {
    const auto begin = Clock::now();
    {
      std::lock_guard lock(engine->mutex);
      change();
    }
    longest_hold = std::max(longest_hold, ms(Clock::now() - begin));
    ++switches;
    std::this_thread::sleep_for(20ms);
  };
  for (auto _ : state) {
    for (const auto& instrument : velloran::INSTRUMENTS) {
      engine->prepare_instrument(instrument.id);
      timed([&] {
        engine->engine.set_instrument(instrument.id);
        for (Key key : chord) engine->engine.key_down(key);
      });
      timed([&] {
        for (Key key : chord) engine->engine.key_up(key);
      });
    }
    for (int round = 0; round < 3; ++round) {
      for (const auto& style : velloran::STYLES) {
        engine->prepare_backing(style.id);
        timed([&] { engine->engine.set_backing(style.id); });
      }
    }
    timed([&] { engine->engine.set_backing(std::nullopt); });
  }
  stop = true;
  renderer.join();
  std::sort(waits.begin(), waits.end());
  state.counters["switches"] = switches;
  state.counters["renders"] = double(waits.size());
  state.counters["wait_max_ms"] = waits.empty() ? -1 : waits.back();
  state.counters["wait_p99_ms"] = waits.empty() ? -1 : waits[waits.size() * 99 / 100];
  state.counters["hold_max_ms"] = longest_hold;
  state.counters["period_ms"] = ms(PERIOD_TIME);
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["within_period"] = !waits.empty() && waits.back() <= ms(PERIOD_TIME) ? 1 : 0;
}
BENCHMARK(BM_SwitchWhileRendering)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
