// Writes the fuzz targets' seed corpora, small valid files made by the tests' writers, into
// <folder>/midi, <folder>/sequencer and <folder>/soundbank.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi_fixture.h"
#include "sf2_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace velloran::testing;

// A failed open leaves the stream in a failed state, so the write does nothing and the result is
// false. An existing file is replaced.
bool write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// In the hand-built track, the bytes 0x10, 62, 100 carry no status and so reuse 0x90 as a second
// note-on. The last seed is a header chunk alone.
std::vector<Bytes> midi_seeds() {
  return {
      make_smf({{0, 0, midi_program(0, 5)},
                {0, 0, midi_note_on(0, 60, 100)},
                {480, 0, midi_note_off(0, 60)}},
               {.format = 0}),
      make_smf({{0, 0, tempo_event(400000)},
                {0, 1, midi_cc(1, 7, 90)},
                {120, 1, midi_note_on(1, 64, 80)},
                {240, 2, midi_note_on(9, 36, 100)},
                {960, 1, midi_note_off(1, 64)},
                {1200, 0, tempo_event(600000)},
                {1920, 2, end_of_track()}}),
      // Running status, system exclusive, a text event, pitch bend and pressure.
      join({header_chunk(1, 1, 96),
            chunk("MTrk", {0x00, 0x90, 60, 100, 0x10, 62, 100, 0x00, 0xF0, 0x02, 0x7E, 0xF7,
                           0x00, 0xFF, 0x01, 0x01, 'a', 0x20, 0xE0, 0x00, 0x40, 0x00, 0xD3, 9,
                           0x00, 0xA0, 60, 20, 0x30, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})}),
      header_chunk(0, 0, 480),
  };
}

// Covers both positions of the version sub-chunk, then a bank whose single preset takes the
// default sine at bank 0 program 0.
std::vector<Bytes> soundfont_seeds() {
  return {make_test_soundfont(), make_test_soundfont({.version_last = true}),
          make_test_soundfont({.presets = {{.name = "One"}}})};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The sequencer's target also starts from MIDI bytes, so it gets the same songs as the reader's.
  const struct {
    const char* target;
    std::vector<Bytes> seeds;
  } corpora[] = {
      {"midi", midi_seeds()}, {"sequencer", midi_seeds()}, {"soundbank", soundfont_seeds()}};
  for (const auto& corpus : corpora) {
    const fs::path folder = root / corpus.target;
    // Creates missing parents and accepts an existing folder; failure throws instead of returning
    // 1.
    fs::create_directories(folder);
    for (std::size_t i = 0; i < corpus.seeds.size(); ++i) {
      // Numbered names make a second run overwrite its seeds. The first failed write stops the
      // run, leaving earlier files in place.
      if (!write(folder / ("seed-" + std::to_string(i)), corpus.seeds[i])) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", folder.c_str());
        return 1;
      }
    }
  }
  return 0;
}
