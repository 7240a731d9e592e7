/*
 * Checks when the engine's background, a generated style or a piece, sounds, fades, waits and
 * falls silent, to the exact frame where that matters. The fake synthesizers put out a constant
 * level, so the value render_frames returns after a run reveals the gain and fade in force at that
 * point. Their call logs show whether a change released notes or reset the synthesizer, and their
 * frame counters show whether it was rendered at all. Time passes only through rendered frames, so
 * the calls between two renders happen at the same instant.
 */
#include <velloran/engine.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_harness.h"
#include "midi_fixture.h"

namespace velloran {
namespace {

using ::testing::Contains;
using ::testing::Not;
using velloran::testing::render_frames;
using velloran::testing::SynthCall;
using velloran::testing::SynthLog;

// Unsigned 64-bit, like the engine's frame counts, so lengths can be written as seconds times
// RATE.
constexpr std::uint64_t RATE = 44100;
constexpr float OUT = 0.1f;  // what the background synthesizers render
// OUT through the background gain (0.45 x 3.0) of jazz (0.8) at full fade.
constexpr float JAZZ_FULL = OUT * 0.45f * 3.0f * 0.8f;

// Whole calls to compare with the log. A release lets sounding notes ring out, whereas a reset
// silences them at once.
const SynthCall RESET{SynthCall::Kind::Reset};
const SynthCall RELEASE_ALL{SynthCall::Kind::ReleaseAll};

// A song of one note from 0 s to `end` s on channel 0.
std::shared_ptr<const MidiSong> one_note(double end) {
  // With an end of 0.0 both events fall at the start, which makes a piece that finishes in its
  // first block.
  return std::make_shared<MidiSong>(
      std::vector<MidiEvent>{{0.0, 0x90, 60, 100}, {end, 0x80, 60, 0}});
}

class EngineBackgroundTest : public ::testing::Test {
 protected:
  // Must stay declared above engine: members are initialised in declaration order, and the
  // engine's initialiser asks this log for its factory. The level is set here so that synthesizers
  // made during that construction already have it.
  SynthLog synths = [] {
    SynthLog log;
    log.output = OUT;
    return log;
  }();
  Engine engine{synths.factory(), 44100};

  // Mutes the keys, so the measured level comes from the background alone. This has to wait until
  // the engine has been built and its synthesizers exist.
  void SetUp() override { synths.keys().output = 0.0f; }
};

TEST_F(EngineBackgroundTest, StyleFadesInOverPointEightSeconds) {
  engine.set_backing(Style::Jazz);
  EXPECT_EQ(engine.status().backing_style, Style::Jazz);
  // 0.2 s of a 0.8 s fade is a quarter of the way, so 0.108 x 1/4 = 0.027. The next two calls
  // bring the total to 35280 frames, exactly 0.8 s, with the last 128 rendered apart to show that
  // full level is not reached early.
  const float quarter = render_frames(engine, RATE / 5);
  EXPECT_NEAR(quarter, JAZZ_FULL / 4, JAZZ_FULL / 100);
  const float almost = render_frames(engine, RATE * 3 / 5 - 128);
  EXPECT_LT(almost, JAZZ_FULL);
  EXPECT_FLOAT_EQ(render_frames(engine, 128), JAZZ_FULL);
  EXPECT_FALSE(engine.is_idle());
}

TEST_F(EngineBackgroundTest, FollowTypingFadesOutAfter15SecondsAndBackInOnAKey) {
  engine.set_backing(Style::Jazz);
  // The window opened with set_backing at frame 0, so it ends at frame 661500. This stops one
  // 64-frame block before that.
  EXPECT_FLOAT_EQ(render_frames(engine, 15 * RATE - 64, 64), JAZZ_FULL);
  EXPECT_FALSE(engine.status().background_waiting);
  render_frames(engine, 64);
  EXPECT_TRUE(engine.status().background_waiting);
  // The fade out takes 3 s, much longer than the fade in, so halfway through it the level is half.
  EXPECT_NEAR(render_frames(engine, RATE * 3 / 2), JAZZ_FULL / 2, JAZZ_FULL / 100);
  EXPECT_FALSE(engine.is_idle());  // still fading

  render_frames(engine, RATE * 3 / 2);
  EXPECT_TRUE(engine.is_idle());
  // Faded out: the accompaniment stands still and nothing of it is rendered.
  const std::size_t rendered = synths.backing().frames_rendered;
  EXPECT_EQ(render_frames(engine, 60 * RATE), 0.0f);
  EXPECT_EQ(synths.backing().frames_rendered, rendered);
  EXPECT_TRUE(engine.status().background_waiting);

  engine.key_down(Key::KeyA);
  EXPECT_FALSE(engine.status().background_waiting);
  // One second is enough for the 0.8 s fade in, and the full level shows that the accompaniment
  // resumed from its pause.
  EXPECT_FLOAT_EQ(render_frames(engine, RATE), JAZZ_FULL);
}

TEST_F(EngineBackgroundTest, FollowTypingOffPlaysThroughoutUntilSwitchedOff) {
  engine.set_follow_typing(false);
  engine.set_backing(Style::Jazz);
  EXPECT_FLOAT_EQ(render_frames(engine, 120 * RATE), JAZZ_FULL);
  EXPECT_FALSE(engine.is_idle());
  EXPECT_FALSE(engine.status().background_waiting);

  engine.set_enabled(false);  // the background fades out and waits
  EXPECT_NEAR(render_frames(engine, RATE * 3 / 2), JAZZ_FULL / 2, JAZZ_FULL / 100);
  render_frames(engine, RATE * 3 / 2 + 64);
  EXPECT_EQ(render_frames(engine, 64), 0.0f);
  EXPECT_FALSE(engine.is_idle());  // the keys' 8 s of releases
  // With the two fade halves and the 128 frames, this takes the time since switching off just past
  // 8 s, when the keys' releases end.
  render_frames(engine, 5 * RATE);
  EXPECT_TRUE(engine.is_idle());
}

// Each action starts a full 15 s window, checked to the frame: still playing at 15 s less one
// frame, waiting at 15 s. The 20 s before it make sure the background was already waiting, so the
// action must also end the wait.
TEST(EngineFollowTyping, TheWindowStartsAgainOnEveryKindOfActivity) {
  struct Case {
    const char* what;
    void (*act)(Engine&);
  };
  const Case cases[] = {
      {"key press", [](Engine& e) { e.key_down(Key::KeyA); }},
      {"press while switched off",
       [](Engine& e) {
         e.set_enabled(false);
         e.key_down(Key::KeyA);
         e.set_enabled(true);
       }},
      {"follow-typing change", [](Engine& e) { e.set_follow_typing(true); }},
      {"new style", [](Engine& e) { e.set_backing(Style::Ambient); }},
      {"piece", [](Engine& e) { e.play_piece("long", one_note(100.0), 1.0f); }},
  };
  for (const Case& c : cases) {
    SynthLog synths;
    Engine engine(synths.factory(), 44100);
    engine.set_backing(Style::Jazz);
    render_frames(engine, 20 * RATE);
    ASSERT_TRUE(engine.status().background_waiting);
    c.act(engine);
    EXPECT_FALSE(engine.status().background_waiting) << c.what;
    render_frames(engine, 15 * RATE - 1);
    EXPECT_FALSE(engine.status().background_waiting) << c.what;
    render_frames(engine, 1);
    EXPECT_TRUE(engine.status().background_waiting) << c.what;
  }
}

TEST_F(EngineBackgroundTest, StoppedStyleRingsOutForEightSeconds) {
  engine.set_follow_typing(false);
  engine.set_backing(Style::Jazz);
  render_frames(engine, 2 * RATE);
  synths.backing().clear();
  engine.set_backing(std::nullopt);
  EXPECT_EQ(engine.status().backing_style, std::nullopt);
  // A release and nothing else: a reset here would cut off the notes that are meant to ring.
  EXPECT_THAT(synths.backing().calls, ::testing::ElementsAre(RELEASE_ALL));

  // At the style's gain, without the fade, for 8 s.
  EXPECT_FLOAT_EQ(render_frames(engine, 8 * RATE - 1), JAZZ_FULL);
  EXPECT_FALSE(engine.is_idle());
  render_frames(engine, 1);
  EXPECT_TRUE(engine.is_idle());
  const std::size_t rendered = synths.backing().frames_rendered;
  EXPECT_EQ(render_frames(engine, RATE), 0.0f);
  EXPECT_EQ(synths.backing().frames_rendered, rendered);
  // The piece player never sounded, so it had nothing to ring out.
  EXPECT_EQ(synths.piece().frames_rendered, 0u);
}

// Both styles share one synthesizer, so the old one gets no 8 s tail. Its release has to come
// before the new accompaniment's set-up, or it would act on the new one.
TEST_F(EngineBackgroundTest, ANewStyleReplacesTheOldAtOnce) {
  engine.set_backing(Style::Jazz);
  render_frames(engine, RATE);
  synths.backing().clear();
  engine.set_backing(Style::Waltz);
  EXPECT_EQ(engine.status().backing_style, Style::Waltz);
  // Released, then reset by the new accompaniment.
  ASSERT_GE(synths.backing().calls.size(), 2u);
  EXPECT_EQ(synths.backing().calls[0], RELEASE_ALL);
  EXPECT_EQ(synths.backing().calls[1], RESET);
}

TEST_F(EngineBackgroundTest, PieceFinishesAndRingsForEightSeconds) {
  engine.set_follow_typing(false);
  engine.play_piece("minuet", one_note(1.0), 1.0f);
  EXPECT_THAT(synths.piece().calls, Contains(RESET));
  EngineStatus s = engine.status();
  EXPECT_EQ(s.piece, "minuet");
  EXPECT_DOUBLE_EQ(s.piece_length, 1.0);
  EXPECT_FALSE(s.piece_finished);

  // The last event, at 44100, goes out with the block starting at 44160.
  render_frames(engine, 44160, 64);
  EXPECT_FALSE(engine.status().piece_finished);
  render_frames(engine, 64);
  s = engine.status();
  EXPECT_TRUE(s.piece_finished);
  // Rendered once in that block, not once more as its tail.
  EXPECT_EQ(synths.piece().frames_rendered, 44224u);
  EXPECT_EQ(s.piece, "minuet");
  EXPECT_FALSE(s.background_waiting);

  // The 8 s count from the start of the block that sent the last event, not from the event's own
  // time: 44160 + 352800 = 396960.
  const std::uint64_t tail_end = 44160 + 8 * RATE;
  EXPECT_FLOAT_EQ(render_frames(engine, tail_end - 1 - 44224), OUT * 0.45f * 3.0f);
  EXPECT_FALSE(engine.is_idle());
  // The position keeps running while the piece rings, to about 9.0 s here, so it can exceed the
  // piece's length.
  EXPECT_GT(engine.status().piece_position, 8.9);
  EXPECT_DOUBLE_EQ(engine.status().piece_length, 1.0);
  render_frames(engine, 1);
  EXPECT_TRUE(engine.is_idle());
  const std::size_t rendered = synths.piece().frames_rendered;
  render_frames(engine, RATE);
  EXPECT_EQ(synths.piece().frames_rendered, rendered);
  EXPECT_TRUE(engine.status().piece_finished);
}

TEST_F(EngineBackgroundTest, APieceEndsAtItsEndOfTrackAfterAClosingRest) {
  using namespace velloran::testing;
  // The note off at 0.5 s, the end of track at 3.0 s: frame 132300.
  auto song = load_midi(make_smf({{0, 0, midi_note_on(0, 60, 90)},
                                  {480, 0, midi_note_off(0, 60)},
                                  {2880, 0, end_of_track()}}));
  ASSERT_TRUE(song) << song.error();
  engine.set_follow_typing(false);
  engine.play_piece("rest", *song, 1.0f);
  EXPECT_DOUBLE_EQ(engine.status().piece_length, 3.0);
  // 132288 is 2067 whole blocks and 12 frames short of the end of track. The next block crosses it
  // and finishes the piece at once, since the last event went out long before.
  render_frames(engine, 132288, 64);
  EXPECT_FALSE(engine.status().piece_finished);
  render_frames(engine, 64);
  EXPECT_TRUE(engine.status().piece_finished);
}

// The gain is kept within 0.1..6.0. At volume 0.1 the level is 0.03 times the kept gain, so 10
// gives 0.18, and both 0 and -3 give 0.003. One second of rendering is past the fade in, and each
// piece replaces the one before without adding to the level.
TEST_F(EngineBackgroundTest, PieceGainIsClamped) {
  struct Case {
    float given;
    float kept;
  };
  engine.set_follow_typing(false);
  engine.set_backing_volume(0.1f);
  for (Case c : {Case{10.0f, 6.0f}, Case{0.0f, 0.1f}, Case{-3.0f, 0.1f}, Case{2.5f, 2.5f}}) {
    engine.play_piece("long", one_note(100.0), c.given);
    EXPECT_FLOAT_EQ(render_frames(engine, RATE), OUT * 0.1f * 3.0f * c.kept) << c.given;
  }
}

// A null song is treated like one with no events: its length is 0 and the first block finishes it.
// Nine seconds then outlasts an 8 s tail.
TEST_F(EngineBackgroundTest, SongsWithoutEventsFinishAtOnce) {
  engine.set_follow_typing(false);
  for (auto song : {std::make_shared<const MidiSong>(std::vector<MidiEvent>{}),
                    std::shared_ptr<const MidiSong>()}) {
    engine.play_piece("empty", song, 1.0f);
    EXPECT_EQ(engine.status().piece_length, 0.0);
    render_frames(engine, 64);
    EXPECT_TRUE(engine.status().piece_finished);
    render_frames(engine, 9 * RATE);
    EXPECT_TRUE(engine.is_idle());
  }
}

// At most one of the two is active. A piece replacing a style releases it, while a style replacing
// a piece resets the piece's synthesizer, so the piece does not ring on under the style. Switching
// the style off also ends a piece.
TEST_F(EngineBackgroundTest, StyleAndPieceReplaceEachOther) {
  engine.set_backing(Style::Jazz);
  synths.backing().clear();
  engine.play_piece("minuet", one_note(10.0), 1.0f);
  EXPECT_EQ(engine.status().backing_style, std::nullopt);
  EXPECT_THAT(synths.backing().calls, ::testing::ElementsAre(RELEASE_ALL));

  synths.piece().clear();
  engine.set_backing(Style::Lofi);
  EngineStatus s = engine.status();
  EXPECT_EQ(s.piece, std::nullopt);
  EXPECT_EQ(s.piece_position, 0.0);
  EXPECT_EQ(s.backing_style, Style::Lofi);
  EXPECT_THAT(synths.piece().calls, Contains(RESET));  // stops at once

  engine.play_piece("minuet", one_note(10.0), 1.0f);
  engine.set_backing(std::nullopt);
  s = engine.status();
  EXPECT_EQ(s.piece, std::nullopt);
  EXPECT_EQ(s.backing_style, std::nullopt);
}

TEST_F(EngineBackgroundTest, NewSampleRateRestartsTheBackgroundAndRescalesTime) {
  render_frames(engine, RATE);
  engine.set_backing(Style::Jazz);  // the 15 s window starts at 1 s
  render_frames(engine, RATE);
  engine.set_sample_rate(48000);
  // The engine uses three synthesizers, for keys, style and piece, and makes a new set for the new
  // rate. From here on the log's accessors give the new ones.
  ASSERT_EQ(synths.made.size(), 6u);
  EXPECT_THAT(synths.backing().calls, Contains(RESET));  // a new accompaniment on it
  EXPECT_EQ(engine.status().backing_style, Style::Jazz);

  // now 2 s and the window's start 1 s, both at 48000 Hz: waiting from 16 s on.
  render_frames(engine, 14 * 48000 - 1);
  EXPECT_FALSE(engine.status().background_waiting);
  render_frames(engine, 1);
  EXPECT_TRUE(engine.status().background_waiting);
}

TEST(EngineRescale, RescaledTimesAreTruncatedNotRounded) {
  // 11 frames at 44100 Hz are 11.97 at 48000 Hz; 441 frames are exactly 480.
  struct Case {
    const char* what;
    std::uint64_t before_style;  // frames rendered before the style starts the window
    std::uint64_t after_style;   // frames rendered after it, before the rate changes
    std::uint64_t window_start;  // at 48000 Hz
    std::uint64_t now;           // at 48000 Hz
  };
  const Case cases[] = {
      {"window start", 11, 430, 11, 480},
      {"now", 0, 11, 0, 11},
  };
  for (const Case& c : cases) {
    SynthLog synths;
    Engine engine(synths.factory(), 44100);
    render_frames(engine, c.before_style);
    engine.set_backing(Style::Jazz);
    render_frames(engine, c.after_style);
    engine.set_sample_rate(48000);
    const std::uint64_t waiting_from = c.window_start + 15 * 48000;
    render_frames(engine, waiting_from - c.now - 1);
    EXPECT_FALSE(engine.status().background_waiting) << c.what;
    render_frames(engine, 1);
    EXPECT_TRUE(engine.status().background_waiting) << c.what;
  }
}

// An unfinished piece starts over from position 0 on the new synthesizer, since the notes it was
// holding are gone. A finished one keeps its finished state and is not sent again, hence no reset.
TEST_F(EngineBackgroundTest, NewSampleRateReplaysAnUnfinishedPieceOnly) {
  engine.play_piece("minuet", one_note(10.0), 2.0f);
  render_frames(engine, RATE);
  engine.set_sample_rate(48000);
  EXPECT_THAT(synths.piece().calls, Contains(RESET));
  EngineStatus s = engine.status();
  EXPECT_EQ(s.piece, "minuet");
  EXPECT_DOUBLE_EQ(s.piece_length, 10.0);
  EXPECT_EQ(s.piece_position, 0.0);

  engine.play_piece("short", one_note(0.0), 1.0f);
  // Less than a second at 48000 Hz, so the piece has finished but its 8 s tail is still running
  // when the rate changes.
  render_frames(engine, RATE);
  ASSERT_TRUE(engine.status().piece_finished);
  engine.set_sample_rate(44100);
  EXPECT_THAT(synths.piece().calls, Not(Contains(RESET)));
  EXPECT_TRUE(engine.status().piece_finished);
  EXPECT_TRUE(engine.is_idle());  // what rang out went with the old synthesizers
}

}  // namespace
}  // namespace velloran
