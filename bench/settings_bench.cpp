// Cost of one settings save, as a volume slider makes at each step it sends (the page
// waits for each answer before it sends the next): on a tmpfs and on the disk that holds
// the current folder.
#include <velloran/settings.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <velloran/app_state.h>

#include "test_app.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

void BM_SaveSettings(benchmark::State& bench, const fs::path& where) {
  const fs::path folder = where / ("velloran-bench-" + std::to_string(::getpid()));
  testing::TestAppOptions options;
  options.settings_path = folder / "settings.json";
  testing::TestApp app(std::move(options));
  int step = 0;
  for (auto _ : bench) {
    app.state->settings.with([&](Settings& s) { s.key_volume = static_cast<float>(step++ % 150) / 100.0f; });
    save_settings(*app.state);
  }
  fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_SaveSettings, tmpfs, fs::path("/dev/shm"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SaveSettings, current_folder, fs::current_path())
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
