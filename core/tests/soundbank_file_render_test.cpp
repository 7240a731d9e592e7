// A bank loaded from its file, through the loader's window over the file, sounds as one
// loaded from the file's bytes in memory, though it reads each preset's samples only when
// the preset is first selected, and then on its own: FluidSynth plays the edges of some
// samples so loaded a hair differently (below -70 dBFS), so the renders must agree
// within that, not to the bit.
#include <velloran/engine.h>
#include <velloran/instruments.h>
#include <velloran/midi.h>
#include <velloran/shared_engine.h>
#include <velloran/soundbank.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "midi_fixture.h"

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BUFFER = 512;
// A wrong sample or loop would be heard: far louder than this.
constexpr float MAX_DIFFERENCE = 2e-4f;

std::vector<std::uint8_t> shipped_bytes() {
  std::ifstream in(VELLORAN_SOUNDFONT_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A piece that changes programs on several channels, drums included.
std::shared_ptr<const MidiSong> piece() {
  using namespace testing;
  std::vector<SmfEvent> events;
  const int programs[] = {40, 56, 73, 19};
  for (int c = 0; c < 4; ++c) {
    events.push_back({0, 0, midi_program(c, programs[c])});
    events.push_back({std::uint32_t(120 * c), 0, midi_note_on(c, 60 + 4 * c, 100)});
    events.push_back({std::uint32_t(600 + 120 * c), 0, midi_note_off(c, 60 + 4 * c)});
  }
  events.push_back({240, 0, midi_note_on(9, 38, 110)});
  events.push_back({480, 0, midi_note_off(9, 38)});
  auto song = load_midi(make_smf(events));
  EXPECT_TRUE(song) << song.error();
  return song ? *song : nullptr;
}

// Renders a session that changes instrument and style while notes ring, and plays a piece.
// The piece and every other step's changes are prepared first, as the program's commands
// prepare theirs; the others load what they select as they select it.
std::vector<float> session(std::shared_ptr<const SoundBank> bank) {
  SharedEngine shared(std::move(bank), RATE);
  Engine& engine = shared.engine;
  std::vector<float> out;
  std::vector<float> left(BUFFER), right(BUFFER);
  const auto render = [&](int buffers) {
    for (int i = 0; i < buffers; ++i) {
      engine.render(left, right);
      out.insert(out.end(), left.begin(), left.end());
      out.insert(out.end(), right.begin(), right.end());
    }
  };
  const Key keys[] = {Key::KeyA, Key::KeyD, Key::KeyG, Key::KeyJ};
  const Style styles[] = {Style::Jazz, Style::Orchestral, Style::Lofi};
  const char* instruments[] = {"grand_piano", "piano_strings", "bell_piano"};
  for (int step = 0; step < 3; ++step) {
    if (step != 1) {
      shared.prepare_instrument(instruments[step]);
      shared.prepare_backing(styles[step]);
    }
    EXPECT_TRUE(engine.set_instrument(instruments[step]));
    engine.set_backing(styles[step]);
    for (Key key : keys) engine.key_down(key);
    render(20);
    for (Key key : keys) engine.key_up(key);
    render(10);  // the old preset rings on into the next change
  }
  engine.set_backing(std::nullopt);
  const auto song = piece();
  shared.prepare_piece(*song);
  engine.play_piece("fixture", song, 1.0f);
  render(120);
  return out;
}

TEST(SoundbankFileRender, AFileBankSoundsAsTheSameBytesInMemory) {
  auto in_memory = load_soundfont(shipped_bytes());
  ASSERT_TRUE(in_memory) << in_memory.error();
  const std::vector<float> expected = session(*in_memory);
  in_memory->reset();
  auto from_file = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  ASSERT_TRUE(from_file) << from_file.error();
  const std::vector<float> got = session(*from_file);
  ASSERT_EQ(got.size(), expected.size());
  float largest = 0.0f;
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float difference = std::abs(got[i] - expected[i]);
    if (difference > largest) {
      largest = difference;
      at = i;
    }
  }
  EXPECT_LE(largest, MAX_DIFFERENCE) << "at sample " << at;
  float peak = 0.0f;
  for (float sample : expected) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.01f);  // the session is heard
}

}  // namespace
}  // namespace velloran
