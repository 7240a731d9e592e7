// Time from an XTest key press, sent to a private Xvfb, to the key listener's callback.

#include <velloran/x11_event_tap.h>

#include "key_latency.h"
#include "xvfb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace velloran {
namespace {

void BM_XTestKeyToCallback(benchmark::State& state) {
  testing::XvfbServer server;
  setenv("DISPLAY", server.display().c_str(), 1);
  testing::XTestKeyboard keyboard(server.display());
  testing::measure_press_to_callback(
      state, make_x11_event_tap(), [&](unsigned code) { keyboard.press(code + testing::X_OFFSET); },
      [&](unsigned code) { keyboard.release(code + testing::X_OFFSET); });
}
BENCHMARK(BM_XTestKeyToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
