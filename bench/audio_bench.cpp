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
#include <cstring>
#include <optional>
#include <string>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "eventually.h"
#include "null_synth.h"
#include "pulse_server.h"
#include "shipped_bank.h"

namespace {

using namespace std::chrono_literals;
using velloran::testing::eventually;
using velloran::testing::MonitorRecorder;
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

// A stream's latency as `pactl list sink-inputs` reports it: buffer plus sink latency, in
// milliseconds, of the first sink input whose properties hold `property` (such as
// `application.process.binary = "fluidsynth"`); negative when there is none.
double pactl_latency_ms(const std::string& property) {
  FILE* pipe = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  pclose(pipe);
  for (std::size_t at = text.find("Sink Input #"); at != std::string::npos;) {
    const std::size_t next = text.find("Sink Input #", at + 1);
    const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    if (block.find(property) == std::string::npos) continue;
    double sum = 0;
    for (const char* field : {"Buffer Latency: ", "Sink Latency: "}) {
      const std::size_t f = block.find(field);
      if (f == std::string::npos) return -1;
      sum += std::stod(block.substr(f + std::strlen(field))) / 1000.0;
    }
    return sum;
  }
  return -1;
}

// Twenty readings of a playing stream's latency, 50 ms apart: mean and largest.
template <typename Read>
std::pair<double, double> sample_latency(Read read) {
  double sum = 0, max = 0;
  int n = 0;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(50ms);
    const double ms = read();
    if (ms < 0) continue;
    sum += ms;
    max = std::max(max, ms);
    ++n;
  }
  return {n ? sum / n : -1, max};
}

// The `fluidsynth` command line playing through PulseAudio with `frames`-frame periods,
// fed its shell on a pipe and quit when destroyed.
class CommandLine {
 public:
  CommandLine(std::uint32_t rate, std::uint32_t frames) {
    const std::string command = "exec fluidsynth -q -a pulseaudio -z " + std::to_string(frames) +
                                " -c 2 -r " + std::to_string(rate) + " " +
                                VELLORAN_SOUNDFONT_PATH + " >/dev/null 2>&1";
    pipe_ = popen(command.c_str(), "w");
  }
  ~CommandLine() {
    if (!pipe_) return;
    std::fputs("quit\n", pipe_);
    pclose(pipe_);
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  bool running() const { return pipe_ != nullptr; }
  void send(const char* commands) {
    if (!pipe_) return;
    std::fputs(commands, pipe_);
    std::fflush(pipe_);
  }

 private:
  FILE* pipe_ = nullptr;
};

constexpr char OUR_STREAM[] = "application.name = \"Velloran\"";
constexpr char COMMAND_LINE_STREAM[] = "application.process.binary = \"fluidsynth\"";

struct Playing {
  std::unique_ptr<velloran::OutputStream> stream;
  std::shared_ptr<std::atomic<std::uint64_t>> callbacks;
};

// A stream through open_stream playing `engine` on the default sink.
std::optional<Playing> play(velloran::SharedEngineHandle engine, std::uint32_t rate, bool fixed) {
  auto device = velloran::make_pulse_host()->default_output_device();
  if (!device) return std::nullopt;
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.set_sample_rate(rate);
  }
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
  velloran::StreamConfig config{2, rate, std::nullopt};
  if (fixed) config.buffer_frames = 256;
  auto stream = velloran::open_stream(*device, config,
                                      velloran::DeviceSampleFormat::of(velloran::SampleFormat::I16),
                                      velloran::engine_render_source(std::move(engine)), failed,
                                      callbacks);
  if (!stream || !(*stream)->play()) return std::nullopt;
  return Playing{std::move(*stream), callbacks};
}

// Latency of a playing stream through open_stream once the null sink has settled (an idle
// null sink renders its first block of over a second at once), as libpulse and as pactl
// report it, and beside it the `fluidsynth` command line's at the same period as pactl
// reports it. Arguments: sample rate, and 1 for the fixed 256-frame buffer or 0 for the
// device's default (the fallback when the fixed one is refused).
void BM_OutputLatency(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const bool fixed = state.range(1) == 1;
  if (!server().set_default_sink("rate" + std::to_string(rate))) {
    state.SkipWithError("no sound server");
    return;
  }
  for (auto _ : state) {
    {
      auto playing = play(quiet_engine(), rate, fixed);
      if (!playing) {
        state.SkipWithError("could not play a stream");
        return;
      }
      std::this_thread::sleep_for(2500ms);
      velloran::PulseLatency last;
      const auto [mean, max] = sample_latency([&] {
        auto latency = velloran::pulse_latency(*playing->stream);
        if (!latency) return -1.0;
        last = *latency;
        return double(latency->latency_us) / 1000.0;
      });
      const auto [pactl_mean, pactl_max] = sample_latency([] { return pactl_latency_ms(OUR_STREAM); });
      const double frame_ms = 1000.0 / rate / 4.0;  // s16 stereo: 4 bytes a frame
      state.counters["latency_ms"] = mean;
      state.counters["latency_max_ms"] = max;
      state.counters["pactl_ms"] = pactl_mean;
      state.counters["pactl_max_ms"] = pactl_max;
      state.counters["target_ms"] = last.target_bytes * frame_ms;
      state.counters["request_ms"] = last.request_bytes * frame_ms;
      state.counters["underruns"] = double(last.underruns);
      state.counters["callbacks"] = double(playing->callbacks->load());
    }
    if (fixed) {
      CommandLine fluidsynth(rate, 256);
      if (!fluidsynth.running() ||
          !eventually([] { return pactl_latency_ms(COMMAND_LINE_STREAM) >= 0; }, 5000ms)) {
        state.counters["fluidsynth_pactl_ms"] = -1;
        continue;
      }
      std::this_thread::sleep_for(2500ms);
      const auto [cli_mean, cli_max] =
          sample_latency([] { return pactl_latency_ms(COMMAND_LINE_STREAM); });
      state.counters["fluidsynth_pactl_ms"] = cli_mean;
      state.counters["fluidsynth_pactl_max_ms"] = cli_max;
    }
  }
  state.SetLabel(fixed ? "256-frame buffer" : "default buffer");
}
BENCHMARK(BM_OutputLatency)
    ->ArgsProduct({{44100, 48000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Underruns of a 256-frame stream over 60 seconds of playing with the engine busy: a
// backing style running and a chord typed every 150 ms, on the shipped SoundFont. Those of
// the first 2 seconds (start-up, while the null sink settles) are counted apart.
// Argument: sample rate.
void BM_UnderrunsWhileBusy(benchmark::State& state) {
  using velloran::Key;
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  if (!server().set_default_sink("rate" + std::to_string(rate))) {
    state.SkipWithError("no sound server");
    return;
  }
  auto engine = std::make_shared<velloran::SharedEngine>(shipped_bank(), rate);
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.set_instrument("grand_piano");
    engine->engine.set_backing(velloran::Style::Jazz);
  }
  auto playing = play(engine, rate, true);
  if (!playing) {
    state.SkipWithError("could not play a stream");
    return;
  }
  constexpr std::array<Key, 8> KEYS = {Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyF,
                                       Key::KeyJ, Key::KeyK, Key::KeyL, Key::KeyE};
  std::uint64_t at_start = 0, at_end = 0;
  double latency_max_ms = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    bool started = false;
    for (std::size_t i = 0; std::chrono::steady_clock::now() - begin < 62s; ++i) {
      {
        std::lock_guard lock(engine->mutex);
        for (std::size_t k = 0; k < 3; ++k) engine->engine.key_up(KEYS[(i + 7 * k) % KEYS.size()]);
        for (std::size_t k = 0; k < 3; ++k) engine->engine.key_down(KEYS[(i + 1 + 7 * k) % KEYS.size()]);
      }
      std::this_thread::sleep_for(150ms);
      auto latency = velloran::pulse_latency(*playing->stream);
      if (!latency) continue;
      if (!started && std::chrono::steady_clock::now() - begin >= 2s) {
        at_start = latency->underruns;
        started = true;
      }
      if (started) latency_max_ms = std::max(latency_max_ms, double(latency->latency_us) / 1000.0);
      at_end = latency->underruns;
    }
  }
  state.counters["underruns_startup"] = double(at_start);
  state.counters["underruns_after_startup"] = double(at_end - at_start);
  state.counters["latency_max_ms"] = latency_max_ms;
  state.counters["callbacks"] = double(playing->callbacks->load());
}
BENCHMARK(BM_UnderrunsWhileBusy)
    ->Arg(44100)
    ->Arg(48000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Gaps heard on the sink: 64-frame windows of exact silence in its monitor while a
// sustained organ note plays, over 20 seconds once the note has started, from our
// 256-frame stream and then from the `fluidsynth` command line at the same period, on the
// same server. A stream that runs dry leaves the sink silent until it is refilled, so this
// counts the command line's underruns too, which it does not report. Busy, both also play
// three-note chords every 150 ms over a drum and bass accompaniment (ours its jazz style,
// the command line's shell a kick, a hi-hat and a bass note). Arguments: sample rate, and
// 1 for busy.
std::size_t silent_windows(const MonitorRecorder& recorder, std::size_t from, std::size_t to) {
  std::size_t silent = 0;
  for (std::size_t at = from; at + 64 <= to; at += 64)
    if (recorder.rms(at, at + 64) == 0.0) ++silent;
  return silent;
}

void BM_GapsBesideCommandLine(benchmark::State& state) {
  using velloran::Key;
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const bool busy = state.range(1) == 1;
  const std::string sink = "rate" + std::to_string(rate);
  if (!server().set_default_sink(sink)) {
    state.SkipWithError("no sound server");
    return;
  }
  const std::size_t measured = 20 * std::size_t(rate);
  const auto record_gaps = [&](auto&& start, auto&& tick) -> double {
    MonitorRecorder recorder(sink, rate);
    auto playing = start();
    std::this_thread::sleep_for(2500ms);  // the note sounds and the null sink settles
    const std::size_t from = recorder.size();
    const auto begin = std::chrono::steady_clock::now();
    for (std::size_t i = 0; recorder.size() < from + measured; ++i) {
      if (std::chrono::steady_clock::now() - begin > 25s) return -1;
      if (busy) tick(playing, i);
      std::this_thread::sleep_for(150ms);
    }
    return double(silent_windows(recorder, from, from + measured));
  };
  // The organ holds A; the chords move over the other keys.
  constexpr std::array<Key, 8> CHORD_KEYS = {Key::KeyS, Key::KeyD, Key::KeyF, Key::KeyG,
                                             Key::KeyJ, Key::KeyK, Key::KeyL, Key::KeyE};
  constexpr std::array<int, 8> CHORD_NOTES = {62, 64, 65, 67, 69, 71, 72, 74};
  for (auto _ : state) {
    std::shared_ptr<velloran::SharedEngine> engine;
    state.counters["ours_gaps"] = record_gaps(
        [&] {
          engine = std::make_shared<velloran::SharedEngine>(shipped_bank(), rate);
          {
            std::lock_guard lock(engine->mutex);
            engine->engine.set_instrument("church_organ");
            if (busy) engine->engine.set_backing(velloran::Style::Jazz);
            engine->engine.key_down(Key::KeyA);
          }
          return play(engine, rate, true);
        },
        [&](auto&, std::size_t i) {
          std::lock_guard lock(engine->mutex);
          for (std::size_t k = 0; k < 3; ++k) engine->engine.key_up(CHORD_KEYS[(i + 3 * k) % 8]);
          for (std::size_t k = 0; k < 3; ++k) engine->engine.key_down(CHORD_KEYS[(i + 1 + 3 * k) % 8]);
        });
    engine.reset();
    state.counters["fluidsynth_gaps"] = record_gaps(
        [&] {
          auto fluidsynth = std::make_unique<CommandLine>(rate, 256);
          fluidsynth->send("prog 0 19\nprog 1 32\nnoteon 0 60 100\n");
          return fluidsynth;
        },
        [&](std::unique_ptr<CommandLine>& fluidsynth, std::size_t i) {
          std::string commands;
          for (std::size_t k = 0; k < 3; ++k)
            commands += "noteoff 0 " + std::to_string(CHORD_NOTES[(i + 3 * k) % 8]) + "\n";
          for (std::size_t k = 0; k < 3; ++k)
            commands += "noteon 0 " + std::to_string(CHORD_NOTES[(i + 1 + 3 * k) % 8]) + " 90\n";
          commands += "noteoff 1 " + std::to_string(36 + (i + 7) % 8) + "\n";
          commands += "noteon 1 " + std::to_string(36 + i % 8) + " 100\n";
          commands += i % 2 ? "noteon 9 42 80\n" : "noteon 9 36 110\n";
          fluidsynth->send(commands.c_str());
        });
  }
  state.counters["windows"] = double(measured / 64);
  state.SetLabel(busy ? "busy" : "one note");
}
BENCHMARK(BM_GapsBesideCommandLine)
    ->ArgsProduct({{44100, 48000}, {0, 1}})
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
  auto engine = std::make_shared<velloran::SharedEngine>(shipped_bank(), 44100);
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
