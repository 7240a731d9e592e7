// Costs of Engine::render over FluidR3_GM: typed notes against one bare synthesizer,
// an idle engine, an accompaniment and a piece.
#include <velloran/engine.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "null_synth.h"
#include "shipped_bank.h"

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BUFFER = 512;
constexpr std::size_t BLOCK = BLOCK_FRAMES;
// 16 keys of the melodic layout, two octaves of the middle rows.
constexpr std::array<Key, 16> SIXTEEN = {
    Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyF, Key::KeyG, Key::KeyH, Key::KeyJ, Key::KeyK,
    Key::KeyQ, Key::KeyW, Key::KeyE, Key::KeyR, Key::KeyT, Key::KeyY, Key::KeyU, Key::KeyI};
// Below the 30 s after which held keys count as stuck.
constexpr int TYPED_ITERATIONS = 2000;  // 2000 x 512 frames = 23 s
// An instrument that sustains while held, so the voice count stays at 16.
constexpr const char* SUSTAINED = "church_organ";

std::unique_ptr<Engine> typing_engine() {
  auto engine = std::make_unique<Engine>(shipped_bank(), RATE);
  engine->set_instrument(SUSTAINED);
  for (Key key : SIXTEEN) engine->key_down(key);
  return engine;
}

// The keys synthesizer on its own, programmed and struck as the engine does.
std::unique_ptr<Synth> typing_synth() {
  auto synth = make_fluid_synth(shipped_bank(), RATE, 96);
  const Instrument& preset = *find_instrument(SUSTAINED);
  synth->channel_message(0, 0xB0, 0, preset.bank);
  synth->channel_message(0, 0xC0, preset.program, 0);
  synth->channel_message(0, 0xB0, 91, preset.reverb);
  // The engine's own choice of notes and velocities.
  Engine notes(testing::null_synth_factory(), RATE);
  notes.set_instrument(SUSTAINED);
  for (Key key : SIXTEEN) {
    const auto sounded = notes.key_down(key);
    synth->note_on(0, sounded->note, sounded->velocity);
  }
  return synth;
}

void render_alone(Synth& synth, std::vector<float>& left, std::vector<float>& right) {
  for (std::size_t o = 0; o < BUFFER; o += BLOCK) {
    synth.render({left.data() + o, BLOCK}, {right.data() + o, BLOCK});
  }
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_TypedNotesAlone(benchmark::State& state) {
  auto synth = typing_synth();
  std::vector<float> left(BUFFER), right(BUFFER);
  for (auto _ : state) {
    render_alone(*synth, left, right);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_TypedNotesAlone)->Iterations(TYPED_ITERATIONS)->Repetitions(5);

void BM_TypedNotesEngine(benchmark::State& state) {
  auto engine = typing_engine();
  std::vector<float> left(BUFFER), right(BUFFER);
  for (auto _ : state) {
    engine->render(left, right);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_TypedNotesEngine)->Iterations(TYPED_ITERATIONS)->Repetitions(5);

// Both side by side, buffer by buffer, so that both see the same machine load.
void BM_TypedNotesRatio(benchmark::State& state) {
  auto engine = typing_engine();
  auto synth = typing_synth();
  std::vector<float> left(BUFFER), right(BUFFER);
  double engine_s = 0.0, alone_s = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    engine->render(left, right);
    const double t1 = thread_cpu_seconds();
    render_alone(*synth, left, right);
    const double t2 = thread_cpu_seconds();
    engine_s += t1 - t0;
    alone_s += t2 - t1;
    benchmark::DoNotOptimize(left.data());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["engine_us"] = engine_s / n * 1e6;
  state.counters["alone_us"] = alone_s / n * 1e6;
  state.counters["ratio"] = engine_s / alone_s;
}
BENCHMARK(BM_TypedNotesRatio)->Iterations(TYPED_ITERATIONS)->Repetitions(5);

void BM_Idle256(benchmark::State& state) {
  Engine engine(shipped_bank(), RATE);
  std::vector<float> left(256), right(256);
  for (auto _ : state) {
    engine.render(left, right);
    benchmark::DoNotOptimize(left.data());
  }
  if (!engine.is_idle()) state.SkipWithError("the engine is not idle");
}
BENCHMARK(BM_Idle256);

void BM_Jazz(benchmark::State& state) {
  Engine engine(shipped_bank(), RATE);
  engine.set_follow_typing(false);
  engine.set_backing(Style::Jazz);
  std::vector<float> left(BUFFER), right(BUFFER);
  for (auto _ : state) {
    engine.render(left, right);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_Jazz);

// A piano piece in four voices, a note every eighth at 120 bpm, for ten minutes.
std::shared_ptr<const MidiSong> four_voices() {
  std::vector<MidiEvent> events{{0.0, 0xC0, 0, 0}};
  constexpr std::array<int, 8> LINE = {0, 4, 7, 12, 7, 4, 2, 5};
  for (int step = 0; step < 2400; ++step) {
    const double at = step * 0.25;
    for (int voice = 0; voice < 4; ++voice) {
      const auto note = static_cast<std::uint8_t>(36 + 12 * voice + LINE[static_cast<std::size_t>((step + voice) % 8)]);
      events.push_back({at, 0x90, note, 70});
      events.push_back({at + 0.5, 0x80, note, 0});
    }
  }
  return std::make_shared<MidiSong>(std::move(events));
}

void BM_Piece(benchmark::State& state) {
  Engine engine(shipped_bank(), RATE);
  engine.set_follow_typing(false);
  engine.play_piece("four_voices", four_voices(), 1.0f);
  std::vector<float> left(BUFFER), right(BUFFER);
  for (auto _ : state) {
    engine.render(left, right);
    benchmark::DoNotOptimize(left.data());
  }
  if (engine.status().piece_finished) state.SkipWithError("the piece ended during the run");
}
BENCHMARK(BM_Piece);

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
