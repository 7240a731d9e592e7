// Engine::render runs on the audio thread: in steady state it must not allocate.
#include <velloran/engine.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "allocation_count.h"
#include "null_synth.h"
#include "sf2_fixture.h"

namespace velloran {
namespace {

class EngineAllocTest : public ::testing::Test {
 protected:
  explicit EngineAllocTest(SynthFactory synths = testing::null_synth_factory())
      : engine(std::move(synths), 44100) {}

  Engine engine;
  std::vector<float> left = std::vector<float>(8192);
  std::vector<float> right = std::vector<float>(8192);

  // Renders `seconds` of audio in device-sized buffers; returns the allocations made.
  std::size_t render_counting(int seconds, std::size_t buffer = 512) {
    velloran::testing::start_counting_allocations();
    for (std::size_t done = 0; done < std::size_t(seconds) * 44100; done += buffer) {
      engine.render({left.data(), buffer}, {right.data(), buffer});
    }
    return velloran::testing::stop_counting_allocations();
  }
};

TEST_F(EngineAllocTest, TypedNotesAndTheirNoteOffs) {
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyQ, Key::KeyK}) engine.key_down(key);
  render_counting(1);
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD}) engine.key_up(key);
  EXPECT_EQ(render_counting(2), 0u);
  // Held past 30 s: the render releases them itself.
  EXPECT_EQ(render_counting(40, 8192), 0u);
  EXPECT_EQ(engine.status().held_notes, 0u);
  EXPECT_EQ(render_counting(10), 0u);  // the keys tail, then silence
}

// Every key holds a note of its own, more of them than any small room would take: the
// render releases them all at once past the stuck-key limit, each with its note-off.
TEST_F(EngineAllocTest, ManyDistinctNotesReleasedAtOnce) {
  ASSERT_TRUE(engine.set_instrument("grand_piano"));  // the longest shortest note
  std::array<bool, 128> used{};
  std::size_t held = 0;
  for (Key key : ALL_KEYS) {
    for (std::int32_t t = -60; t <= 60; ++t) {
      engine.set_transpose(t);
      const std::optional<std::uint8_t> note = engine.key_note(key);
      if (!note || used[*note]) continue;
      used[*note] = true;
      ASSERT_TRUE(engine.key_down(key));
      ++held;
      break;
    }
  }
  ASSERT_GT(held, 96u);
  EXPECT_EQ(render_counting(40, 8192), 0u);
  EXPECT_EQ(engine.status().held_notes, 0u);

  // Released by hand before their shortest length, they all wait at once too.
  for (Key key : ALL_KEYS) engine.key_down(key);
  velloran::testing::start_counting_allocations();
  for (Key key : ALL_KEYS) engine.key_up(key);
  EXPECT_EQ(velloran::testing::stop_counting_allocations(), 0u);
  EXPECT_EQ(render_counting(10), 0u);
}

TEST_F(EngineAllocTest, Accompaniment) {
  engine.set_follow_typing(false);
  for (Style style : {Style::Jazz, Style::Orchestral, Style::Epic}) {
    engine.set_backing(style);
    render_counting(30);  // lets the pending note-offs reach their room
    EXPECT_EQ(render_counting(60), 0u) << static_cast<int>(style);
  }
  engine.set_backing(std::nullopt);
  EXPECT_EQ(render_counting(10), 0u);  // the tail
}

TEST_F(EngineAllocTest, Piece) {
  std::vector<MidiEvent> events;
  for (int i = 0; i < 2000; ++i) {
    events.push_back({i * 0.01, 0x90, static_cast<std::uint8_t>(40 + i % 40), 90});
    events.push_back({i * 0.01 + 0.2, 0x80, static_cast<std::uint8_t>(40 + i % 40), 0});
  }
  engine.set_follow_typing(false);
  engine.play_piece("etude", std::make_shared<MidiSong>(std::move(events)), 1.0f);
  EXPECT_EQ(render_counting(30), 0u);
  EXPECT_TRUE(engine.status().piece_finished);
}

// The same over FluidSynth with a tiny SoundFont.
class EngineAllocFluidTest : public EngineAllocTest {
 protected:
  EngineAllocFluidTest()
      : EngineAllocTest(fluid_synth_factory(velloran::testing::load_test_soundbank())) {}
};

TEST_F(EngineAllocFluidTest, TypedNotesAccompanimentAndTail) {
  engine.set_follow_typing(false);
  engine.set_backing(Style::Lofi);
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD}) engine.key_down(key);
  render_counting(20);
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD}) engine.key_up(key);
  EXPECT_EQ(render_counting(20), 0u);
  engine.set_backing(std::nullopt);
  EXPECT_EQ(render_counting(10), 0u);
}

// A bank loaded from its file reads a preset's samples when it is first selected; a
// piece's program changes, sent on the audio thread, must find theirs read already.
class EngineAllocFileBankTest : public EngineAllocTest {
 protected:
  EngineAllocFileBankTest() : EngineAllocTest(fluid_synth_factory(file_bank())) {}

  static std::shared_ptr<const SoundBank> file_bank() {
    auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    if (!bank) ADD_FAILURE() << bank.error();
    return bank ? *bank : nullptr;
  }
};

TEST_F(EngineAllocFileBankTest, APiecesProgramChangesReadNothing) {
  std::vector<MidiEvent> events;
  // Presets no other change has selected, some only halfway through the piece.
  const std::pair<double, std::uint8_t> changes[] = {{0.0, 73}, {1.0, 40}, {2.0, 56}};
  for (const auto& [time, program] : changes) {
    events.push_back({time, 0xC0, program, 0});
    events.push_back({time + 0.1, 0x90, 60, 100});
    events.push_back({time + 0.6, 0x80, 60, 0});
  }
  events.push_back({1.5, 0xC9, 25, 0});  // a drum kit
  events.push_back({1.6, 0x99, 38, 110});
  engine.set_follow_typing(false);
  engine.play_piece("etude", std::make_shared<MidiSong>(std::move(events)), 1.0f);
  EXPECT_EQ(render_counting(4), 0u);
}

}  // namespace
}  // namespace velloran
