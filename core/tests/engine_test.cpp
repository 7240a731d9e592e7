/*
 * Checks the engine's handling of keys and settings against recording synthesizers: which notes
 * and velocities a press gives, when the note-off follows, and what each setting does to sounding
 * notes. A press sends its note-on at once, while a release only schedules a note-off, which goes
 * out at the start of a later block. Tests therefore press and release keys, render a chosen
 * number of frames to move time on, and compare the logged calls. Several of them clear the log
 * first, so that the setup calls made at construction don't count.
 */
#include <velloran/engine.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "engine_harness.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velloran::testing::cc;
using velloran::testing::off;
using velloran::testing::on;
using velloran::testing::program;
using velloran::testing::render_frames;
using velloran::testing::SynthCall;
using velloran::testing::SynthLog;

constexpr std::uint64_t RATE = 44100;
// Piano's shortest note, 900 ms, in frames at 44100 Hz.
constexpr std::uint64_t PIANO_MIN = RATE * 900 / 1000;

class EngineTest : public ::testing::Test {
 protected:
  // Must come before the engine, whose constructor already calls the factory and sends the first
  // instrument's setup.
  SynthLog synths;
  Engine engine{synths.factory(), 44100};

  // Looks the keys synthesizer up again at each call, so after a sample rate change it reads the
  // newly built one.
  std::vector<SynthCall> keys_of(SynthCall::Kind kind) { return synths.keys().of(kind); }
};

TEST(EngineMake, BuildsKeysBackingAndPieceSynthesizersAtTheClampedRate) {
  struct Case {
    std::uint32_t asked;
    std::uint32_t rate;
  };
  // The rate is clamped to 16000 to 192000 before the synthesizers are made, so they and the
  // status agree on it: 8000 and 0 both become 16000.
  for (Case c : {Case{44100, 44100}, Case{8000, 16000}, Case{0, 16000}, Case{500000, 192000}}) {
    SynthLog synths;
    Engine engine(synths.factory(), c.asked);
    ASSERT_EQ(synths.made.size(), 3u);
    EXPECT_EQ(synths.made[0].polyphony, 96);
    EXPECT_EQ(synths.made[1].polyphony, 64);
    EXPECT_EQ(synths.made[2].polyphony, 96);
    for (const auto& made : synths.made) EXPECT_EQ(made.sample_rate, c.rate) << c.asked;
    EXPECT_EQ(engine.status().sample_rate, c.rate);
    // Piano: bank 0, program 0, reverb send 48, and nothing else on any synthesizer.
    EXPECT_THAT(synths.keys().calls, ElementsAre(cc(0, 0, 0), program(0, 0), cc(0, 91, 48)));
    EXPECT_THAT(synths.backing().calls, IsEmpty());
  }
}

TEST_F(EngineTest, FreshStatusAndIdle) {
  const EngineStatus s = engine.status();
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.instrument, "piano");
  EXPECT_EQ(s.layout, Layout::Melodic);
  EXPECT_EQ(s.transpose, 0);
  EXPECT_FLOAT_EQ(s.key_volume, 0.8f);
  EXPECT_FLOAT_EQ(s.backing_volume, 0.45f);
  EXPECT_TRUE(s.follow_typing);
  EXPECT_EQ(s.backing_style, std::nullopt);
  EXPECT_EQ(s.piece, std::nullopt);
  EXPECT_EQ(s.piece_position, 0.0);
  EXPECT_EQ(s.piece_length, 0.0);
  EXPECT_FALSE(s.piece_finished);
  EXPECT_FALSE(s.background_waiting);
  EXPECT_EQ(s.held_notes, 0u);
  EXPECT_EQ(s.sample_rate, 44100u);
  EXPECT_EQ(s.level, 0.0f);
  EXPECT_TRUE(engine.enabled());
  EXPECT_TRUE(engine.is_idle());

  ASSERT_TRUE(engine.key_down(Key::KeyA));
  // The press alone ends idleness, before anything is rendered.
  EXPECT_FALSE(engine.is_idle());
  EXPECT_EQ(engine.status().held_notes, 1u);
}

TEST_F(EngineTest, KeysSharingANoteSoundTwiceAndEndWithTheLastRelease) {
  // KeyQ and KeyK are both 72 in the melodic layout.
  ASSERT_EQ(engine.key_down(Key::KeyQ)->note, 72);
  ASSERT_EQ(engine.key_down(Key::KeyK)->note, 72);
  EXPECT_EQ(keys_of(SynthCall::Kind::NoteOn).size(), 2u);
  EXPECT_EQ(engine.status().held_notes, 2u);

  engine.key_up(Key::KeyQ);
  // Five seconds is far beyond piano's 0.9 s minimum, so a note-off scheduled by KeyQ's release
  // would have shown up here. KeyK still holds note 72 and keeps it sounding.
  render_frames(engine, 5 * RATE);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), IsEmpty());
  EXPECT_FALSE(engine.is_idle());

  engine.key_up(Key::KeyK);
  // KeyK has been held longer than the minimum, so its note-off is due at once and goes out at the
  // first block start.
  render_frames(engine, 64);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 72)));
  EXPECT_EQ(engine.status().held_notes, 0u);
}

TEST_F(EngineTest, IgnoredPressesAndReleasesChangeNothing) {
  const auto first = engine.key_down(Key::KeyA);
  ASSERT_TRUE(first);
  synths.keys().clear();
  EXPECT_EQ(engine.key_down(Key::KeyA), std::nullopt);  // held already
  engine.key_up(Key::KeyS);                             // never pressed
  EXPECT_THAT(synths.keys().calls, IsEmpty());
  EXPECT_EQ(engine.status().held_notes, 1u);

  // The repeated press drew nothing: the next press gets the second value of a
  // fresh engine.
  SynthLog other_synths;
  Engine other(other_synths.factory(), 44100);
  other.key_down(Key::KeyA);
  const auto expected = other.key_down(Key::KeyD);
  // Velocities come from a seeded sequence, so two engines given the same accepted presses agree
  // press by press.
  EXPECT_EQ(engine.key_down(Key::KeyD)->velocity, expected->velocity);
}

TEST_F(EngineTest, PressWhileDisabledSoundsNothing) {
  engine.set_enabled(false);
  // Disabling sends a release of all notes; clearing it leaves the log to show only what the press
  // does.
  synths.keys().clear();
  EXPECT_EQ(engine.key_down(Key::KeyA), std::nullopt);
  EXPECT_THAT(synths.keys().calls, IsEmpty());
  EXPECT_EQ(engine.status().held_notes, 0u);
  engine.set_enabled(true);
  EXPECT_TRUE(engine.key_down(Key::KeyA));
}

TEST_F(EngineTest, PressingANoteAgainCancelsItsPendingNoteOff) {
  engine.key_down(Key::KeyQ);
  engine.key_up(Key::KeyQ);     // off pending 0.9 s ahead
  engine.key_down(Key::KeyK);   // same note 72
  engine.key_down(Key::KeyA);   // another note, kept pending after release
  engine.key_up(Key::KeyA);
  // Both minimum lengths end at 0.9 s, within these 2 s. Note 60 gets its note-off, while the one
  // for 72 was dropped when KeyK took the note over.
  render_frames(engine, 2 * RATE);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60)));
  engine.key_up(Key::KeyK);
  render_frames(engine, 64);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60), off(0, 72)));
}

// The minimum length runs from the press, not from the release: a key let go at frame 4416 still
// ends at 39690.
TEST_F(EngineTest, ShortPressEndsAtMinimumLengthOnTheNextBlockStart) {
  // Held about 100 ms, a whole number of blocks so that blocks start at multiples of 64.
  constexpr std::uint64_t HELD = 69 * 64;
  engine.key_down(Key::KeyA);
  render_frames(engine, HELD);
  engine.key_up(Key::KeyA);
  // Due at frame 39690, inside the block [39680, 39744): sent when that block ends.
  ASSERT_EQ(PIANO_MIN, 39690u);
  render_frames(engine, 39744 - HELD, 64);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), IsEmpty());
  // One frame is enough, because it opens a new block at 39744 and due note-offs are sent at block
  // starts.
  render_frames(engine, 1);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60)));

  // The keys synthesizer renders until 8 s after the start of that block.
  const std::uint64_t until = 39744 + 8 * RATE;
  // One frame has been rendered since 39744, so this stops one short of `until`, where the engine
  // must still be busy.
  render_frames(engine, until - 1 - 39745);
  EXPECT_FALSE(engine.is_idle());
  render_frames(engine, 1);
  EXPECT_TRUE(engine.is_idle());
  const std::size_t rendered = synths.keys().frames_rendered;
  EXPECT_EQ(rendered, until);
  render_frames(engine, RATE);
  // Once idle, the engine leaves the keys synthesizer alone: another second adds no rendered
  // frames.
  EXPECT_EQ(synths.keys().frames_rendered, rendered);
}

TEST_F(EngineTest, LongPressEndsAtTheRelease) {
  engine.key_down(Key::KeyA);
  render_frames(engine, 2 * RATE);
  engine.key_up(Key::KeyA);
  // Never sent from the release itself, even though it is due.
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), IsEmpty());
  EXPECT_FALSE(engine.is_idle());
  // After 2 s the minimum has passed, so the note-off is due at the release frame and leaves with
  // the next block.
  render_frames(engine, 1);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60)));
}

// A note outside the playable range moves by whole octaves until it fits, so its pitch class
// survives. The top is 115: 60 + 56 = 116 drops to 104, and 127 drops to 115. At the bottom 12 may
// stay, while 10 rises to 22.
TEST_F(EngineTest, NoteFold) {
  struct Case {
    Key key;
    Layout layout;
    const char* instrument;
    std::int32_t transpose;
    int note;
  };
  constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
  constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
  // The instrument's octave shift adds to the transposition: nylon_guitar on KeyA gives 60 - 12 -
  // 12 = 36. At the extremes, 60 + MAX doesn't fit in 32 bits, so the sum needs a wider type; it
  // leaves 7 when divided by 12, as 115 does.
  const Case cases[] = {
      {Key::NumpadEqual, Layout::Chromatic, "piano", 0, 115},   // 127
      {Key::ContextMenu, Layout::Chromatic, "piano", -12, 22},  // 10
      {Key::KeyA, Layout::Melodic, "nylon_guitar", -12, 36},    // octave -1
      {Key::KeyA, Layout::Melodic, "piano", 7, 67},
      {Key::KeyA, Layout::Melodic, "piano", -48, 12},
      {Key::KeyA, Layout::Melodic, "piano", 56, 104},
      // No transposition can leave the range or overflow.
      {Key::KeyA, Layout::Melodic, "piano", MAX, 115},
      {Key::KeyA, Layout::Melodic, "piano", MIN, 16},
  };
  for (const Case& c : cases) {
    // Choosing an instrument also releases all notes, so nothing carries over from the previous
    // case.
    ASSERT_TRUE(engine.set_instrument(c.instrument));
    engine.set_layout(c.layout);
    engine.set_transpose(c.transpose);
    const auto note = engine.key_note(c.key);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, c.note) << c.transpose;
    const auto sounded = engine.key_down(c.key);
    ASSERT_TRUE(sounded);
    // key_note must predict the very note that a press sounds, folding included.
    EXPECT_EQ(sounded->note, *note);
    engine.key_up(c.key);
  }
}

TEST(EngineVelocity, FirstPressOfAFreshEngineDrawsFromTheSeed) {
  // Piano velocity 62; the first draw from 0x2545F491 is 0xE124B63A, 1 mod 13.
  struct Case {
    Key key;
    int note;
    int velocity;
  };
  // The draw, 1, gives 62 - 6 + 1 = 57. Notes below 36 are scaled by 3/4 and notes above 96 by
  // 4/5, in integer arithmetic: 171 / 4 is 42 and 228 / 5 is 45. Notes 36 and 96 themselves keep
  // the full 57.
  const Case cases[] = {
      {Key::KeyA, 60, 57},
      {Key::Space, 36, 57},
      {Key::ControlLeft, 24, 3 * 57 / 4},
      {Key::F11, 96, 57},
      {Key::F12, 98, 4 * 57 / 5},
  };
  for (const Case& c : cases) {
    SynthLog synths;
    // A new engine for each case, so that each press takes the first draw.
    Engine engine(synths.factory(), 44100);
    const auto sounded = engine.key_down(c.key);
    ASSERT_TRUE(sounded);
    EXPECT_EQ(sounded->note, c.note);
    EXPECT_EQ(sounded->velocity, c.velocity) << c.note;
    EXPECT_EQ(synths.keys().of(SynthCall::Kind::NoteOn).back(), on(0, c.note, c.velocity));
  }
}

TEST(EngineVelocity, HumanisedWithinSixOfThePreset) {
  SynthLog synths;
  Engine engine(synths.factory(), 44100);
  std::set<int> middle, low, high;
  // The three keys give notes 60, 24 and 98, one for each velocity scaling. With 400 draws each
  // over 13 possible values, the sets are expected to hold every value and not just stay within
  // bounds; the fixed seed makes the outcome repeatable.
  for (int i = 0; i < 400; ++i) {
    for (Key key : {Key::KeyA, Key::ControlLeft, Key::F12}) {
      const auto sounded = engine.key_down(key);
      ASSERT_TRUE(sounded);
      (sounded->note < 36 ? low : sounded->note > 96 ? high : middle).insert(sounded->velocity);
      engine.key_up(key);
    }
  }
  std::set<int> all_middle, all_low, all_high;
  // 62 - 6 to 62 + 6. Scaling comes after the random offset, so some neighbouring values merge: 3
  // * 56 / 4 and 3 * 57 / 4 are both 42.
  for (int v = 56; v <= 68; ++v) {
    all_middle.insert(v);
    all_low.insert(3 * v / 4);
    all_high.insert(4 * v / 5);
  }
  EXPECT_EQ(middle, all_middle);
  EXPECT_EQ(low, all_low);
  EXPECT_EQ(high, all_high);
}

TEST_F(EngineTest, AllNotesOffReleasesEverythingAndRingsForEightSeconds) {
  engine.key_down(Key::KeyA);
  engine.key_down(Key::KeyS);
  engine.key_up(Key::KeyS);  // pending off dropped too
  synths.keys().clear();
  engine.set_enabled(false);
  EXPECT_FALSE(engine.enabled());
  // Sent from within set_enabled, with no render needed, unlike an ordinary note-off.
  EXPECT_THAT(synths.keys().calls, ElementsAre(SynthCall{SynthCall::Kind::ReleaseAll}));
  EXPECT_EQ(engine.status().held_notes, 0u);
  engine.key_up(Key::KeyA);  // forgotten: nothing scheduled

  // The 8 s count from the release at frame 0, so the engine turns idle exactly when frame 8 *
  // RATE is reached.
  render_frames(engine, 8 * RATE - 1);
  EXPECT_FALSE(engine.is_idle());
  const std::size_t rendered = synths.keys().frames_rendered;
  EXPECT_EQ(rendered, 8 * RATE - 1);
  render_frames(engine, 1);
  EXPECT_TRUE(engine.is_idle());
  render_frames(engine, RATE);
  EXPECT_EQ(synths.keys().frames_rendered, 8 * RATE);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), IsEmpty());
}

TEST_F(EngineTest, ChoosingTheInstrument) {
  engine.key_down(Key::KeyA);
  synths.keys().clear();
  // Ids must match exactly, case included. A refused id returns false before anything is sent, so
  // held notes go on sounding.
  EXPECT_FALSE(engine.set_instrument("Piano"));
  EXPECT_FALSE(engine.set_instrument(""));
  EXPECT_THAT(synths.keys().calls, IsEmpty());
  EXPECT_EQ(engine.status().held_notes, 1u);

  ASSERT_TRUE(engine.set_instrument("twelve_string"));  // bank 8, program 25, reverb 55
  // Order matters: sounding notes are released before the sound changes, and the bank goes ahead
  // of the program because a MIDI bank select takes effect with the next program change.
  EXPECT_THAT(synths.keys().calls, ElementsAre(SynthCall{SynthCall::Kind::ReleaseAll},
                                               cc(0, 0, 8), program(0, 25), cc(0, 91, 55)));
  EXPECT_EQ(engine.status().instrument, "twelve_string");
  EXPECT_EQ(engine.status().held_notes, 0u);
}

TEST_F(EngineTest, HeldKeyKeepsItsNoteAcrossALayoutChange) {
  // The engine remembers the note that a key started. Working it out again at the release would
  // give 84 and leave 86 sounding.
  ASSERT_EQ(engine.key_down(Key::Digit1)->note, 86);
  engine.set_layout(Layout::Chromatic);
  EXPECT_EQ(engine.key_note(Key::Digit1), 84);
  engine.key_up(Key::Digit1);
  // Blocks hold at most 64 frames, so the extra 64 make sure that one starts at or after the due
  // frame.
  render_frames(engine, PIANO_MIN + 64);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 86)));
}

TEST_F(EngineTest, SettersAreReportedInStatus) {
  engine.set_layout(Layout::Chromatic);
  engine.set_transpose(-5);
  engine.set_key_volume(1.25f);
  engine.set_backing_volume(0.0f);
  engine.set_follow_typing(false);
  const EngineStatus s = engine.status();
  EXPECT_EQ(s.layout, Layout::Chromatic);
  EXPECT_EQ(s.transpose, -5);
  EXPECT_EQ(s.key_volume, 1.25f);
  EXPECT_EQ(s.backing_volume, 0.0f);
  EXPECT_FALSE(s.follow_typing);
}

TEST_F(EngineTest, SameSampleRateChangesNothing) {
  engine.key_down(Key::KeyA);
  engine.set_sample_rate(44100);
  // Still the three synthesizers from construction: an equal rate must not rebuild them, as that
  // would cut off held notes.
  EXPECT_EQ(synths.made.size(), 3u);
  EXPECT_EQ(engine.status().held_notes, 1u);
}

TEST_F(EngineTest, NewSampleRateRebuildsTheSynthesizersAndForgetsKeys) {
  ASSERT_TRUE(engine.set_instrument("harp"));  // program 46, reverb 80
  engine.key_down(Key::KeyA);
  engine.key_down(Key::KeyS);
  engine.key_up(Key::KeyS);
  // Leaves one key held and one note-off pending, and the rate is clamped to 16000.
  engine.set_sample_rate(8000);
  ASSERT_EQ(synths.made.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(synths.made[i].sample_rate, 16000u);
  EXPECT_EQ(synths.made[3].polyphony, 96);
  EXPECT_EQ(synths.made[4].polyphony, 64);
  EXPECT_EQ(synths.made[5].polyphony, 96);
  // `keys()` now means the new synthesizer, which gets the chosen harp and not the default piano.
  EXPECT_THAT(synths.keys().calls, ElementsAre(cc(0, 0, 0), program(0, 46), cc(0, 91, 80)));
  EXPECT_EQ(engine.status().sample_rate, 16000u);
  EXPECT_EQ(engine.status().held_notes, 0u);
  // The pending note-off for KeyS is gone as well, otherwise the engine would still be busy.
  EXPECT_TRUE(engine.is_idle());

  // The old press is forgotten, so this late release must schedule nothing and the new synthesizer
  // is never rendered.
  engine.key_up(Key::KeyA);
  render_frames(engine, 16000);
  EXPECT_THAT(keys_of(SynthCall::Kind::NoteOff), IsEmpty());
  EXPECT_EQ(synths.keys().frames_rendered, 0u);
  // KeyA no longer counts as held, so pressing it is accepted instead of being ignored as a
  // repeat.
  EXPECT_TRUE(engine.key_down(Key::KeyA));
}

}  // namespace
}  // namespace velloran
