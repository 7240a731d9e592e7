// Cost of handle_key for a press, between a key and its sound on the listener thread:
// engine lock, key down over FluidSynth, idle test, wake, and the page's event while the
// widget is visible.
#include <velloran/app_state.h>
#include <velloran/key_path.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

constexpr std::array<Key, 16> KEYS = {
    Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyF, Key::KeyG, Key::KeyH, Key::KeyJ, Key::KeyK,
    Key::KeyQ, Key::KeyW, Key::KeyE, Key::KeyR, Key::KeyT, Key::KeyY, Key::KeyU, Key::KeyI};

// A shell whose events go nowhere, so that the benchmark measures the key path, not a
// growing record of events.
class SilentShell : public testing::FakeShell {
 public:
  std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }
};

void press(benchmark::State& bench, bool visible) {
  testing::AppOptions options;
  options.soundfont = VELLORAN_SOUNDFONT_PATH;
  testing::AppFixture app(options);
  app.state->visible = visible;
  SilentShell shell;
  std::vector<float> left(512), right(512);
  std::size_t i = 0;
  for (auto _ : bench) {
    const Key key = KEYS[i % KEYS.size()];
    const auto start = std::chrono::steady_clock::now();
    handle_key(*app.state, shell, false, key);
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    handle_key(*app.state, shell, true, key);
    // The audio thread's share: rendering frees voices and sends the due note-offs.
    if (++i % KEYS.size() == 0) {
      std::lock_guard lock(app.state->engine->mutex);
      app.state->engine->engine.render(left, right);
    }
  }
}

void BM_PressHidden(benchmark::State& bench) { press(bench, false); }
BENCHMARK(BM_PressHidden)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_PressVisible(benchmark::State& bench) { press(bench, true); }
BENCHMARK(BM_PressVisible)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
