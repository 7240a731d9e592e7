// Time and memory of reading the largest MIDI file the reader takes, in the worst shape:
// nothing but running-status program changes, one event for every two bytes.
#include <velloran/midi.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "midi_fixture.h"

namespace {

using velloran::testing::Bytes;

Bytes largest_dense_file() {
  using namespace velloran::testing;
  const std::size_t body = velloran::MAX_MIDI_FILE_BYTES - 14 - 8;
  Bytes events = {0x00, 0xC0, 0x00};
  while (events.size() + 2 + 4 <= body) events.insert(events.end(), {0x00, 0x01});
  events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
  return join({header_chunk(0, 1, 480), chunk("MTrk", events)});
}

void BM_LoadLargestDenseMidiFile(benchmark::State& state) {
  const Bytes file = largest_dense_file();
  std::size_t events = 0;
  for (auto _ : state) {
    auto song = velloran::load_midi(file);
    if (!song) {
      state.SkipWithError(song.error().c_str());
      return;
    }
    events = (*song)->events().size();
    benchmark::DoNotOptimize(song);
  }
  state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
  state.counters["song_MB"] = double(events * sizeof(velloran::MidiEvent)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadLargestDenseMidiFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
