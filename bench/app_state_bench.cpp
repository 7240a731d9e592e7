// Costs of the "get_state" reply, which the widget asks for every 400 ms: the part that
// holds the engine mutex (the render callback waits on it) and the whole reply.
#include <velloran/replies.h>

#include <benchmark/benchmark.h>

#include <mutex>

#include <velloran/app_state.h>

#include "fake_shell.h"
#include "midi_fixture.h"
#include "null_synth.h"

namespace velloran {
namespace {

enum class Background { None, Style, Piece };

// A sound system without an output device: the reply reports the output's info as it is.
class NoDevice : public AudioHost {
 public:
  std::shared_ptr<OutputDevice> default_output_device() override { return nullptr; }
};

// An engine of silent synthesizers with the given background; the reply's cost does
// not depend on the sound.
std::shared_ptr<AppState> make_app(Background background) {
  auto shared = std::make_shared<SharedEngine>(testing::null_synth_factory(), 44100u);
  auto app = std::make_shared<AppState>(
      AudioOutput::start(shared, std::make_shared<NoDevice>(), steady_device_clock()),
      "settings.json", std::vector<PieceInfo>{}, "pieces", shared, Settings{}, LogFile{}, false,
      std::chrono::steady_clock::now());
  std::lock_guard lock(shared->mutex);
  Engine& engine = shared->engine;
  engine.set_layout(Layout::Chromatic);
  engine.set_transpose(5);
  if (background == Background::Style) engine.set_backing(Style::Jazz);
  if (background == Background::Piece) {
    using namespace testing;
    const Bytes smf = make_smf({{0, 0, midi_note_on(0, 60, 100)}, {960, 0, midi_note_off(0, 60)}});
    engine.play_piece("piece", *load_midi(smf), 1.0f);
  }
  return app;
}

void BM_GetStateEngineHold(benchmark::State& bench) {
  auto app = make_app(static_cast<Background>(bench.range(0)));
  SharedEngine& shared = *app->engine;
  KeyNotes notes;
  for (auto _ : bench) {
    std::lock_guard lock(shared.mutex);
    build_key_notes(shared.engine, notes);
    EngineStatus status = shared.engine.status();
    benchmark::DoNotOptimize(notes);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_GetStateEngineHold)->Arg(0)->Arg(1)->Arg(2)->ArgName("background");

void BM_GetStateReply(benchmark::State& bench) {
  auto app = make_app(static_cast<Background>(bench.range(0)));
  testing::FakeShell shell;
  for (auto _ : bench) {
    std::string reply = state_json(get_state(shell, *app));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GetStateReply)->Arg(0)->Arg(1)->Arg(2)->ArgName("background");

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
