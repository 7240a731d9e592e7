#include <velloran/backing.h>

#include <benchmark/benchmark.h>

#include "null_synth.h"

namespace {

using velloran::Backing;
using velloran::Style;

using velloran::testing::NullSynth;

// The cost of one 64-frame block's advance at 44100 Hz, ticks included at their rate.
void BM_BackingAdvance64(benchmark::State& state) {
  const auto style = static_cast<Style>(state.range(0));
  NullSynth synth;
  Backing backing(style, 44100, synth);
  for (auto _ : state) {
    backing.advance(64, synth);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(velloran::style_name(style)));
}
BENCHMARK(BM_BackingAdvance64)->DenseRange(0, velloran::STYLE_COUNT - 1);

// The cost of a block that plays a tick: the pattern's worst case on the render thread.
void BM_BackingTick(benchmark::State& state) {
  const auto style = static_cast<Style>(state.range(0));
  NullSynth synth;
  Backing backing(style, 44100, synth);
  const auto frames = static_cast<std::uint64_t>(backing.samples_per_tick()) + 1;
  for (auto _ : state) {
    backing.advance(frames, synth);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(velloran::style_name(style)));
}
BENCHMARK(BM_BackingTick)->DenseRange(0, velloran::STYLE_COUNT - 1);

}  // namespace

BENCHMARK_MAIN();
