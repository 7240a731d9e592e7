// The MIDI reader over any bytes: it refuses with its error text or gives a song that
// keeps its promises.
#include <velloran/midi.h>

#include <cstddef>
#include <cstdint>

#include "song_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  auto song = load_midi({data, size});
  if (!song) {
    fuzz::check(song.error().starts_with("could not read MIDI file: "), "the error's prefix");
    return 0;
  }
  fuzz::check_song(**song);
  return 0;
}
