// Output latency of PulseAudio streams and the idle cost of the audio output, each on a
// private PulseAudio server with null sinks.
#include <velloran/audio.h>
#include <velloran/audio_pulse.h>
#include <velloran/audio_samples.h>
#include <velloran/audio_stream.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "eventually.h"
#include "null_synth.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using velloran::testing::eventually;
using velloran::testing::NullSink;
using velloran::testing::PulseServer;

// Stopped when the program exits.
PulseServer& server() {
  static PulseServer instance({{"rate44100", "s16le", 2, 44100, "Null 44100"},
                               {"rate48000", "s16le", 2, 48000, "Null 48000"}});
  if (!instance.running() && !instance.start()) {
    std::fprintf(stderr, "pulseaudio did not start:\n%s\n", instance.log().c_str());
  }
  return instance;
}

velloran::SharedEngineHandle quiet_engine() {
  return std::make_shared<velloran::SharedEngine>(velloran::testing::null_synth_factory(), 44100);
}

// Latency of a playing stream through open_stream, once the null sink has settled (an idle
// null sink renders its first block of over a second at once). Arguments: sample rate,
// and 1 for the fixed 256-frame buffer or 0 for the server's default.
void BM_OutputLatency(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const bool fixed = state.range(1) == 1;
  if (!server().set_default_sink("rate" + std::to_string(rate))) {
    state.SkipWithError("no sound server");
    return;
  }
  auto device = velloran::make_pulse_host()->default_output_device();
  if (!device) {
    state.SkipWithError("no default device");
    return;
  }
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
  velloran::StreamConfig config{2, rate, std::nullopt};
  if (fixed) config.buffer_frames = 256;
  auto stream = velloran::open_stream(*device, config,
                                      velloran::DeviceSampleFormat::of(velloran::SampleFormat::I16),
                                      velloran::engine_render_source(quiet_engine()), failed,
                                      callbacks);
  if (!stream || !(*stream)->play()) {
    state.SkipWithError("could not play a stream");
    return;
  }
  std::this_thread::sleep_for(fixed ? 2500ms : 4000ms);

  double sum_ms = 0, max_ms = 0;
  int samples = 0;
  velloran::PulseLatency last;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(50ms);
      auto latency = velloran::pulse_latency(**stream);
      if (!latency) continue;
      last = *latency;
      const double ms = double(latency->latency_us) / 1000.0;
      sum_ms += ms;
      max_ms = std::max(max_ms, ms);
      ++samples;
    }
  }
  const double frame_ms = 1000.0 / rate / 4.0;  // s16 stereo: 4 bytes a frame
  state.counters["latency_ms"] = samples ? sum_ms / samples : -1;
  state.counters["latency_max_ms"] = max_ms;
  state.counters["target_ms"] = last.target_bytes * frame_ms;
  state.counters["request_ms"] = last.request_bytes * frame_ms;
  state.counters["callbacks"] = double(callbacks->load());
  state.SetLabel(fixed ? "256-frame buffer" : "default buffer");
}
BENCHMARK(BM_OutputLatency)
    ->ArgsProduct({{44100, 48000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// CPU time of this process's threads by name, in milliseconds, from the scheduler's
// per-task statistics.
std::map<std::string, double> cpu_ms_by_thread() {
  std::map<std::string, double> result;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::ifstream schedstat(task.path() / "schedstat");
    std::string name;
    double ns = 0;
    if (std::getline(comm, name) && schedstat >> ns) result[name] += ns / 1e6;
  }
  return result;
}

// With the engine idle and the stream paused, what the audio threads ("audio", the device
// thread, and "pulse", libpulse's loop) spend over 10 seconds.
void BM_IdleCpu(benchmark::State& state) {
  if (!server().set_default_sink("rate44100")) {
    state.SkipWithError("no sound server");
    return;
  }
  velloran::AudioOutput output = velloran::AudioOutput::start(quiet_engine());
  output.wake();
  if (!eventually([&] { return output.info().running; }, 5000ms) ||
      !eventually([&] { return !output.info().running; }, 8000ms)) {
    state.SkipWithError("the output did not play and pause");
    return;
  }
  std::map<std::string, double> before, after;
  for (auto _ : state) {
    before = cpu_ms_by_thread();
    std::this_thread::sleep_for(10s);
    after = cpu_ms_by_thread();
  }
  for (const char* name : {"audio", "pulse"}) {
    state.counters[std::string(name) + "_cpu_ms_per_10s"] = after[name] - before[name];
  }
  state.counters["callbacks_while_paused"] = 0;
  const std::uint64_t callbacks = output.callbacks();
  std::this_thread::sleep_for(100ms);
  state.counters["callbacks_while_paused"] = double(output.callbacks() - callbacks);
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<const velloran::SoundBank> bank() {
  static const std::shared_ptr<const velloran::SoundBank> loaded = [] {
    auto result = velloran::load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      std::exit(1);
    }
    return *result;
  }();
  return loaded;
}

// The cost of one 512-frame buffer of a long release tail: sixteen grand-piano notes,
// struck, held a second and released, ringing out through the reverb. Argument 1 renders
// through the render callback, which flushes subnormals to zero; 0 renders the same
// through the engine's source and converts it alike, without flushing.
void BM_ReleaseTail(benchmark::State& state) {
  using velloran::Key;
  constexpr std::size_t BUFFER = 512;
  constexpr std::array<Key, 16> KEYS = {
      Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyF, Key::KeyG, Key::KeyH, Key::KeyJ, Key::KeyK,
      Key::KeyQ, Key::KeyW, Key::KeyE, Key::KeyR, Key::KeyT, Key::KeyY, Key::KeyU, Key::KeyI};
  const bool flush = state.range(0) == 1;
  auto engine = std::make_shared<velloran::SharedEngine>(bank(), 44100);
  auto source = velloran::engine_render_source(engine);
  auto callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
  velloran::RenderCallback callback(source, callbacks, 2);
  std::vector<float> left(BUFFER), right(BUFFER), out(2 * BUFFER);
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.set_instrument("grand_piano");
    for (Key key : KEYS) engine->engine.key_down(key);
  }
  for (int i = 0; i < 86; ++i) source->render(left, right);
  {
    std::lock_guard lock(engine->mutex);
    for (Key key : KEYS) engine->engine.key_up(key);
  }
  for (auto _ : state) {
    if (flush) {
      callback(velloran::SampleBuffer(std::span<float>(out)));
    } else {
      source->render(left, right);
      velloran::write_frames(left, right, 2, velloran::SampleBuffer(std::span<float>(out)));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
// 680 buffers: the engine's 8-second tail.
BENCHMARK(BM_ReleaseTail)->Arg(0)->Arg(1)->Iterations(680)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
