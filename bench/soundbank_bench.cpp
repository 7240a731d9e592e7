// Memory and time of loading the shipped SoundFont, and the cost of rendering it.
#include <velloran/soundbank.h>
#include <velloran/synth.h>

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double MB = 1024.0 * 1024.0;
constexpr double ALLOWANCE_MB = 40.0;  // above the file's size

// Reads a "Vm..." line of /proc/self/status, in MB.
double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return -1.0;
}

// Starts the peak RSS afresh from the current RSS.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double file_mb() {
  struct stat info {};
  stat(VELLORAN_SOUNDFONT_PATH, &info);
  return double(info.st_size) / MB;
}

std::vector<std::uint8_t> read_file() {
  std::ifstream in(VELLORAN_SOUNDFONT_PATH, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(std::size_t(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// The engine's three synthesizers: keys, accompaniment, piece player.
std::array<std::unique_ptr<velloran::Synth>, 3> three_synths(
    const std::shared_ptr<const velloran::SoundBank>& bank) {
  return {velloran::make_fluid_synth(bank, 44100, 96), velloran::make_fluid_synth(bank, 44100, 64),
          velloran::make_fluid_synth(bank, 44100, 96)};
}

void report_peak(benchmark::State& state, const char* name, double before_mb) {
  const double peak = status_mb("VmHWM:");
  const double bound = file_mb() + ALLOWANCE_MB;
  state.counters["file_MB"] = file_mb();
  state.counters["peak_rss_MB"] = peak;
  state.counters["peak_rss_added_MB"] = peak - before_mb;
  state.counters["bound_MB"] = bound;
  state.counters["within_bound"] = peak <= bound ? 1 : 0;
  std::printf("%s: peak RSS %.1f MB (%.1f MB before), bound file %.1f MB + %.0f MB = %.1f MB: %s\n",
              name, peak, before_mb, file_mb(), ALLOWANCE_MB, bound,
              peak <= bound ? "within" : "OVER");
}

// What the program does: load the file, build three synthesizers. First, so that no
// other load has raised the heap before it.
void BM_LoadFileAndThreeSynths(benchmark::State& state) {
  const double before = status_mb("VmRSS:");
  reset_peak_rss();
  for (auto _ : state) {
    auto bank = velloran::load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    if (!bank) {
      state.SkipWithError(bank.error().c_str());
      return;
    }
    auto synths = three_synths(*bank);
    benchmark::DoNotOptimize(synths);
  }
  report_peak(state, __func__, before);
}
BENCHMARK(BM_LoadFileAndThreeSynths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same from bytes the caller read into memory, for comparison: the caller's copy of
// the file comes on top of the samples, which is why the program loads the file itself.
void BM_LoadBytesAndThreeSynths(benchmark::State& state) {
  const double before = status_mb("VmRSS:");
  reset_peak_rss();
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes = read_file();
    auto bank = velloran::load_soundfont(bytes);
    if (!bank) {
      state.SkipWithError(bank.error().c_str());
      return;
    }
    auto synths = three_synths(*bank);
    benchmark::DoNotOptimize(synths);
  }
  report_peak(state, __func__, before);
}
BENCHMARK(BM_LoadBytesAndThreeSynths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::size_t(std::distance(begin(tasks), end(tasks)));
}

template <typename Load>
double seconds(Load load) {
  const auto begin = std::chrono::steady_clock::now();
  load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The bank's load of the shipped file, on this thread as the program loads it, against
// FluidSynth's own loader reading the same file into a synthesizer of default settings
// (every sample read at once) and with dynamic sample loading (as ours reads them),
// alternately, five times each; the ratio of the medians. FluidSynth's runs on a thread
// that ends, so that its OpenMP team does not stay here. Also the threads left after the
// bank's load (once its team has had a moment to end), beside those before it.
void BM_LoadAgainstFluidSynthsLoader(benchmark::State& state) {
  std::vector<double> ours, theirs, theirs_lazy;
  const std::size_t threads_before = thread_count();
  std::size_t threads_after = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      std::shared_ptr<const velloran::SoundBank> kept;
      ours.push_back(seconds([&] {
        auto bank = velloran::load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
        if (bank) kept = *bank;
      }));
      if (!kept) {
        state.SkipWithError("the bank did not load");
        return;
      }
      // The load's OpenMP team ends with the load's thread, a moment after it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      threads_after = std::max(threads_after, thread_count());
      kept.reset();
      for (const bool lazy : {false, true}) {
        std::thread([&] {
          (lazy ? theirs_lazy : theirs).push_back(seconds([lazy] {
            fluid_settings_t* settings = new_fluid_settings();
            fluid_settings_setint(settings, "synth.dynamic-sample-loading", lazy ? 1 : 0);
            fluid_synth_t* synth = new_fluid_synth(settings);
            fluid_synth_sfload(synth, VELLORAN_SOUNDFONT_PATH, 1);
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
          }));
        }).join();
      }
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ours_ms"] = median(ours) * 1000.0;
  state.counters["fluidsynth_ms"] = median(theirs) * 1000.0;
  state.counters["ratio"] = median(ours) / median(theirs);
  // Beside FluidSynth's loader in the same mode as ours: samples read when a preset is used.
  state.counters["fluidsynth_lazy_ms"] = median(theirs_lazy) * 1000.0;
  state.counters["ratio_lazy"] = median(ours) / median(theirs_lazy);
  state.counters["threads_before"] = double(threads_before);
  state.counters["threads_after_load"] = double(threads_after);
}
BENCHMARK(BM_LoadAgainstFluidSynthsLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One synthesizer holding 16 notes of a sustaining preset; each iteration renders one
// second of audio at 44100 Hz in 64-frame blocks, so the CPU time is per audio second.
void BM_RenderSixteenSustainedNotes(benchmark::State& state) {
  auto bank = velloran::load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  if (!bank) {
    state.SkipWithError(bank.error().c_str());
    return;
  }
  auto synth = velloran::make_fluid_synth(*bank, 44100, 96);
  synth->channel_message(0, 0xC0, 48, 0);  // String Ensemble 1
  for (int i = 0; i < 16; ++i) synth->note_on(0, 48 + 2 * i, 100);
  std::array<float, 64> left{}, right{};
  for (auto _ : state) {
    for (int block = 0; block < 44100 / 64; ++block) {
      synth->render(left, right);
      benchmark::DoNotOptimize(left.data());
    }
  }
  state.counters["audio_seconds"] = benchmark::Counter(
      double(state.iterations()) * (44100 / 64) * 64 / 44100.0);
}
BENCHMARK(BM_RenderSixteenSustainedNotes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
