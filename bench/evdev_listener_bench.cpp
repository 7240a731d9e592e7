// Time from a key event written to a stand-in event device to the key listener's callback,
// through the evdev backend.

#include <velloran/evdev_event_tap.h>

#include "key_latency.h"
#include "stand_in_devices.h"

#include <benchmark/benchmark.h>

namespace velloran {
namespace {

void BM_StandInKeyToCallback(benchmark::State& state) {
  testing::StandInDevices devices;
  devices.add_keyboard("event0");
  testing::measure_press_to_callback(
      state, make_evdev_event_tap(devices.folder(), devices.probe()),
      [&](unsigned code) { devices.press("event0", code); },
      [&](unsigned code) { devices.release("event0", code); });
}
BENCHMARK(BM_StandInKeyToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
