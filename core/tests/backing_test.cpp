/*
 * Pins the accompaniment generator down to exact synthesizer calls: the channel set-up sent on
 * construction, the notes that fall on a tick, and the note-offs that follow them. A Backing
 * programs the RecordingSynth as soon as it is built, so tests about notes usually clear the
 * recording first, then pass frame counts to advance or call play_note and hit directly.
 * Velocities can be predicted because a new Backing starts its random generator from the same
 * state, so an extra, missing or reordered draw changes them. The tick counter gives the next tick
 * to play, and note-offs wait in a pending list until a tick comes due.
 */
#include <velloran/backing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backing_draws.h"
#include "recording_synth.h"

namespace velloran {
namespace {

using testing::RecordingSynth;
using testing::SynthCall;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = SynthCall::Kind;

// Field a holds the key in a note-on but the status byte in a channel message, so filter the calls
// by kind before passing them in.
std::vector<int> keys(const std::vector<SynthCall>& calls) {
  std::vector<int> out;
  for (const SynthCall& c : calls) out.push_back(c.a);
  return out;
}

// Field b is the velocity in a note-on but the controller number in a control change, so this also
// needs calls filtered by kind.
std::vector<int> velocities(const std::vector<SynthCall>& calls) {
  std::vector<int> out;
  for (const SynthCall& c : calls) out.push_back(c.b);
  return out;
}

TEST(BackingStyles, CatalogueInStyleOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"Classical", "Harp arpeggios over strings and cello"},
      {"Waltz", "Piano in three with a string pad"},
      {"Jazz", "Walking bass, ride cymbal, electric piano"},
      {"Orchestral", "Slow strings, horns, harp and timpani"},
      {"Epic", "Driving low strings, brass, choir and drums"},
      {"Ambient", "Slow pads with sparse bells"},
      {"Lo-fi", "Mellow keys, soft drums and bass"},
      {"Acoustic", "Fingerpicked guitar with upright bass"},
  };
  // Stops the test on a size mismatch, because the loop indexes both tables with the same counter.
  ASSERT_EQ(STYLES.size(), expected.size());
  for (std::size_t i = 0; i < STYLES.size(); ++i) {
    // A style's enum value doubles as its index in the table, so reordering either one alone
    // breaks lookups by position.
    EXPECT_EQ(STYLES[i].id, static_cast<Style>(i));
    EXPECT_EQ(STYLES[i].name, expected[i].first);
    EXPECT_EQ(STYLES[i].description, expected[i].second);
  }
}

// These lower-case names are separate from the display names: "lofi" is the stored form of
// "Lo-fi". Matching is exact, with no case folding or trimming, and an unknown name gives nullopt,
// not a default style.
TEST(BackingStyles, JsonNamesRoundTrip) {
  const std::vector<std::string_view> names = {"classical", "waltz", "jazz", "orchestral",
                                               "epic",      "ambient", "lofi", "acoustic"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Style style = static_cast<Style>(i);
    EXPECT_EQ(style_name(style), names[i]);
    EXPECT_EQ(style_from_name(names[i]), style);
  }
  for (std::string_view bad : {"Classical", "lo-fi", "Lo-fi", "", "jazz ", "none"}) {
    EXPECT_EQ(style_from_name(bad), std::nullopt) << bad;
  }
}

// Each chord tone goes to the lowest note at or above the centre that has its pitch class, and the
// result is sorted. For A minor at 48 the root lands on 57, C on 48 and E on 52, giving 48, 52,
// 57. The centre may be negative, so the remainder has to be brought back into 0..11 before it is
// added.
TEST(BackingChordTones, VoicedAtOrAboveTheCentre) {
  struct Case {
    Chord chord;
    std::int32_t centre;
    std::vector<std::int32_t> notes;
  };
  const std::vector<Case> cases = {
      {{9, ChordQuality::Minor}, 48, {48, 52, 57}},  // an inversion: root above the centre
      {{0, ChordQuality::Major7}, 55, {55, 59, 60, 64}},
      {{7, ChordQuality::Dominant7}, 55, {55, 59, 62, 65}},
      {{2, ChordQuality::Minor7}, 52, {53, 57, 60, 62}},
      {{0, ChordQuality::Major}, 48, {48, 52, 55}},
      {{0, ChordQuality::Major}, -1, {0, 4, 7}},  // remainders stay in 0..11 below zero
      {{11, ChordQuality::Major}, 0, {3, 6, 11}},
      // The lowest centre: its pitch class is E, so C major is E, G, C above it.
      {{0, ChordQuality::Major}, INT32_MIN, {INT32_MIN, INT32_MIN + 3, INT32_MIN + 8}},
  };
  for (const Case& c : cases) {
    const ChordTones tones = Backing::chord_tones(c.chord, c.centre);
    EXPECT_THAT(std::vector<std::int32_t>(tones.begin(), tones.end()), ElementsAreArray(c.notes))
        << "root " << c.chord.root << " centre " << c.centre;
  }
}

// The reset must come first, since it would undo any set-up sent before it. A melodic channel then
// takes five messages: bank select, program, volume (7), pan (10) and reverb send (91). The drum
// channel takes three, without bank select or pan.
TEST(BackingBuild, ProgramsTheBandThenTheDrumChannel) {
  RecordingSynth synth;
  Backing backing(Style::Jazz, 44100, synth);
  using testing::cc;
  using testing::program;
  EXPECT_THAT(synth.calls,
              ElementsAre(SynthCall{Kind::Reset},                                        //
                          cc(0, 0, 0), program(0, 32), cc(0, 7, 104), cc(0, 10, 64), cc(0, 91, 30),
                          cc(1, 0, 0), program(1, 4), cc(1, 7, 82), cc(1, 10, 50), cc(1, 91, 55),
                          program(9, 32), cc(9, 7, 96), cc(9, 91, 45)));
}

TEST(BackingBuild, EveryStyleProgramsItsBandAndOnlyDrumStylesTouchChannel9) {
  struct Case {
    Style style;
    std::vector<int> channels;  // programmed, in order
    std::optional<int> kit;
  };
  const std::vector<Case> cases = {
      {Style::Classical, {0, 1, 2, 3}, std::nullopt},
      {Style::Waltz, {0, 1}, std::nullopt},
      {Style::Jazz, {0, 1}, 32},
      {Style::Orchestral, {0, 1, 2, 3, 4, 5}, std::nullopt},
      {Style::Epic, {0, 1, 2, 3, 4, 5}, 48},
      {Style::Ambient, {0, 1, 2, 3}, std::nullopt},
      {Style::Lofi, {0, 1}, 0},
      {Style::Acoustic, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(style_name(c.style)));
    RecordingSynth synth;
    Backing backing(c.style, 44100, synth);
    ASSERT_FALSE(synth.calls.empty());
    EXPECT_EQ(synth.calls[0].kind, Kind::Reset);
    std::vector<int> programmed;
    std::vector<SynthCall> drums;
    // Starts at 1 because call 0 is the reset checked above.
    for (std::size_t i = 1; i < synth.calls.size(); ++i) {
      const SynthCall& call = synth.calls[i];
      ASSERT_EQ(call.kind, Kind::ChannelMessage);
      if (call.channel == 9) {
        // The status byte is stored without its channel, so 0xB0 matches a control change on
        // whichever channel call.channel names. Controller 0 is bank select, seen once per melodic
        // channel, which makes it a usable marker for the programming order.
        drums.push_back(call);
      } else if (call.a == 0xB0 && call.b == 0) {
        EXPECT_EQ(call.c, 0);  // bank select 0 opens each channel's five messages
        programmed.push_back(call.channel);
      }
    }
    EXPECT_EQ(programmed, c.channels);
    // One reset, five messages per melodic channel and three for a kit: Epic gives 1 + 5 x 6 + 3 =
    // 34. Stray messages that the loop does not sort into either list would show up here.
    EXPECT_EQ(synth.calls.size(), 1 + 5 * c.channels.size() + (c.kit ? 3 : 0));
    if (c.kit) {
      EXPECT_THAT(drums, ElementsAre(testing::program(9, *c.kit), testing::cc(9, 7, 96),
                                     testing::cc(9, 91, 45)));
    } else {
      EXPECT_TRUE(drums.empty());
    }
  }
}

TEST(BackingBuild, StartsFromTheStyleTables) {
  RecordingSynth synth;
  Backing classical(Style::Classical, 44100, synth);
  // A beat is 12 ticks, so a tick lasts rate x 60 / tempo / 12 frames. It is kept as a fraction,
  // because rounding 3340.909 to whole frames would make the music drift from its tempo.
  EXPECT_DOUBLE_EQ(classical.samples_per_tick(), 44100.0 * 60.0 / 66.0 / 12.0);
  EXPECT_NEAR(classical.samples_per_tick(), 3340.909, 0.001);
  // Four beats of 12 ticks. The waltz below has three beats, hence 36, and the ambient pattern
  // spans 96.
  EXPECT_EQ(classical.ticks_per_bar(), 48u);
  EXPECT_FLOAT_EQ(classical.gain(), 1.3f);
  EXPECT_EQ(classical.tick(), 0u);
  EXPECT_EQ(classical.until_tick(), 0.0);
  EXPECT_TRUE(classical.pending_offs().empty());

  Backing jazz(Style::Jazz, 44100, synth);
  EXPECT_DOUBLE_EQ(jazz.samples_per_tick(), 1968.75);
  Backing ambient(Style::Ambient, 44100, synth);
  EXPECT_DOUBLE_EQ(ambient.samples_per_tick(), 4410.0);
  EXPECT_EQ(ambient.ticks_per_bar(), 96u);
  Backing waltz(Style::Waltz, 16000, synth);
  EXPECT_EQ(waltz.ticks_per_bar(), 36u);
  EXPECT_FLOAT_EQ(waltz.gain(), 2.3f);
  EXPECT_GT(waltz.samples_per_tick(), 714.0);  // one tick per 64-frame block at most
}

// A new Backing has no frames left to wait, so its first tick is due at once, even in a call that
// passes no time. Playing it sets the wait to a full tick, which is why the second empty call does
// nothing.
TEST(BackingClock, FirstCallPlaysTickZeroEvenWithNoFrames) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  synth.clear();
  backing.advance(0, synth);
  EXPECT_EQ(backing.tick(), 1u);
  const auto notes = synth.of(Kind::NoteOn);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0], testing::on(0, 48, 64));
  synth.clear();
  backing.advance(0, synth);
  EXPECT_EQ(backing.tick(), 1u);
  EXPECT_TRUE(synth.calls.empty());
}

TEST(BackingClock, TickOneOnlyOnceItsFramesHavePassed) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  backing.advance(64, synth);  // tick 0
  std::uint64_t total = 64;
  // Stops at 3328 frames, the last multiple of 64 within 3340. The call after the loop adds the
  // remaining 12, so the total sits just short of the 3340.909 at which tick 1 falls due.
  while (total + 64 <= 3340) {
    backing.advance(64, synth);
    total += 64;
  }
  backing.advance(3340 - total, synth);
  EXPECT_EQ(backing.tick(), 1u) << "3340 frames are not yet a tick";
  synth.clear();
  backing.advance(1, synth);
  EXPECT_EQ(backing.tick(), 2u);
  EXPECT_THAT(synth.of(Kind::NoteOn), ::testing::IsEmpty()) << "pos 1 plays nothing";
  // Tick 6 is the next harp eighth, due at 6 x 3340.909... = 20045.45 frames.
  backing.advance(20045 - 3341, synth);
  // Tick 5 was due at 16704.5 frames and has played. Tick 6 needs 20045.45, so 20045 frames are
  // not enough and the fraction decides.
  EXPECT_EQ(backing.tick(), 6u);
  backing.advance(1, synth);
  EXPECT_EQ(backing.tick(), 7u);
  // The recording was last cleared before tick 1, so a lone 55 also shows that ticks 1 to 5 struck
  // nothing.
  EXPECT_EQ(keys(synth.of(Kind::NoteOn)), std::vector<int>{55});
}

// A rate of 0 would make a tick zero frames long, and the loop that plays due ticks would never
// use up its frames. The tick length is therefore kept above zero: 64 frames cover more than one
// tick, but a finite number.
TEST(BackingClock, ARateOfZeroStillLetsAdvanceReturn) {
  RecordingSynth synth;
  Backing backing(Style::Jazz, 0, synth);
  EXPECT_GT(backing.samples_per_tick(), 0.0);
  backing.advance(64, synth);
  EXPECT_GT(backing.tick(), 1u);
}

TEST(BackingClock, OneLargeCallPlaysEveryDueTickInOrder) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  synth.clear();
  // 48 ticks last 160363.6 frames. Truncating and taking one off gives 160362, past tick 47 at
  // 157022.7 but short of tick 48, the start of the next bar.
  backing.advance(static_cast<std::uint64_t>(48 * backing.samples_per_tick()) - 1, synth);
  EXPECT_EQ(backing.tick(), 48u);  // ticks 0..47: the whole first bar
  std::vector<int> harp;
  for (const SynthCall& c : synth.of(Kind::NoteOn)) {
    if (c.channel == 0) harp.push_back(c.a);
  }
  EXPECT_EQ(harp, (std::vector<int>{48, 55, 64, 55, 60, 55, 64, 55}));
}

using Draws = testing::BackingDraws;

// Draws yields the same sequence as a new Backing. The remainder by 9 is what varies a velocity:
// play_note shifts it to -4..+4, so 2, 3, 5, 7 become -2, -1, +1, +3. Changing the seed or the
// generator changes these values and the velocities in the next test.
TEST(BackingRandom, FirstDrawsOfTheSeed) {
  Draws d;
  std::vector<std::uint32_t> draws;
  for (int i = 0; i < 4; ++i) draws.push_back(d.next());
  EXPECT_THAT(draws, ElementsAre(::testing::ResultOf([](std::uint32_t v) { return v % 9; }, 2u),
                                 ::testing::ResultOf([](std::uint32_t v) { return v % 9; }, 3u),
                                 ::testing::ResultOf([](std::uint32_t v) { return v % 9; }, 5u),
                                 ::testing::ResultOf([](std::uint32_t v) { return v % 9; }, 7u)));
  EXPECT_EQ(draws[0] % 100, 73u);
  EXPECT_EQ(draws[1] % 100, 62u);
  EXPECT_EQ(draws[2] % 100, 94u);
  EXPECT_EQ(draws[3] % 100, 21u);
}

TEST(BackingRandom, NewClassicalOpensWithTheSeedsVelocities) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  synth.clear();
  backing.advance(0, synth);
  // The three pad notes at 45, 47 and 49 are a common 46 moved by the second to fourth draws, -1,
  // +1 and +3. The fifth note is matched by key alone.
  EXPECT_THAT(synth.of(Kind::NoteOn),
              ElementsAre(testing::on(0, 48, 64), testing::on(1, 55, 45), testing::on(1, 60, 47),
                          testing::on(1, 64, 49), ::testing::Field(&SynthCall::a, 36)));
}

TEST(BackingRandom, RebuildingRestartsPatternAndGenerator) {
  RecordingSynth synth;
  Backing running(Style::Lofi, 44100, synth);
  for (int i = 0; i < 500; ++i) running.advance(64, synth);
  synth.clear();
  // Reuses the synth of an accompaniment that has already run 32000 frames, and at another rate.
  // Neither may affect the set-up or tick 0: the rate changes the spacing between ticks, not what
  // they play.
  Backing rebuilt(Style::Lofi, 48000, synth);
  rebuilt.advance(0, synth);
  RecordingSynth fresh;
  Backing first(Style::Lofi, 44100, fresh);
  first.advance(0, fresh);
  EXPECT_EQ(synth.calls, fresh.calls);
  EXPECT_EQ(rebuilt.tick(), 1u);
}

// The offset is added before clamping to 1..127, so 1 can give 1 to 5 while -20 stays at 1
// whatever is drawn. The floor is 1 because MIDI treats a note-on with velocity 0 as a note-off.
TEST(BackingPlayNote, HumanisesWithinFourAndClamps) {
  struct Case {
    std::int32_t velocity;
    int low, high;
  };
  for (const Case& c : {Case{1, 1, 5}, Case{127, 123, 127}, Case{60, 56, 64}, Case{-20, 1, 1},
                        Case{300, 127, 127}}) {
    RecordingSynth synth;
    Backing backing(Style::Classical, 44100, synth);
    synth.clear();
    std::vector<int> seen;
    // Cycling through 100 keys strikes each one twice, so note-offs are recorded as well. The
    // count below looks at note-ons and must still reach 200.
    for (int i = 0; i < 200; ++i) backing.play_note(synth, 0, i % 100, c.velocity, 1);
    for (int v : velocities(synth.of(Kind::NoteOn))) {
      EXPECT_GE(v, c.low) << c.velocity;
      EXPECT_LE(v, c.high) << c.velocity;
      seen.push_back(v);
    }
    EXPECT_EQ(seen.size(), 200u);
    if (c.velocity == 60) {  // all nine offsets turn up
      EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 56);
      EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 64);
    }
  }
}

// Both accompaniments start with the same generator state. If a skipped note used up a draw, the
// velocities of a's tick 0 would differ from b's, so the range check has to come before the draw.
TEST(BackingPlayNote, NotesOutsideMidiRangeAreSkippedWithoutADraw) {
  RecordingSynth with, without;
  Backing a(Style::Classical, 44100, with);
  Backing b(Style::Classical, 44100, without);
  with.clear();
  without.clear();
  a.play_note(with, 0, 128, 60, 4);
  a.play_note(with, 0, -1, 60, 4);
  EXPECT_TRUE(with.calls.empty());
  EXPECT_TRUE(a.pending_offs().empty());
  a.advance(0, with);
  b.advance(0, without);
  EXPECT_EQ(with.calls, without.calls);
  // The edges of the range still sound.
  a.play_note(with, 0, 0, 60, 4);
  a.play_note(with, 0, 127, 60, 4);
  EXPECT_EQ(with.of(Kind::NoteOn).size(), without.of(Kind::NoteOn).size() + 2);
}

// A note is identified by channel and key together. Without dropping the old entry, the off due at
// tick 10 would cut the second note, which is meant to end at tick 5 and may have been struck
// again by then.
TEST(BackingPlayNote, StrikingAHeldNoteReleasesItFirstAndKeepsOneOff) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  synth.clear();
  backing.play_note(synth, 3, 60, 70, 10);
  backing.play_note(synth, 4, 60, 70, 10);  // same note, other channel: not held there
  backing.play_note(synth, 3, 60, 70, 5);
  ASSERT_EQ(synth.calls.size(), 4u);
  EXPECT_EQ(synth.calls[0].kind, Kind::NoteOn);
  EXPECT_EQ(synth.calls[1].kind, Kind::NoteOn);
  EXPECT_EQ(synth.calls[2], testing::off(3, 60));
  EXPECT_EQ(synth.calls[3].kind, Kind::NoteOn);
  EXPECT_EQ(synth.calls[3].channel, 3);
  EXPECT_THAT(backing.pending_offs(),
              ::testing::UnorderedElementsAre(PendingOff{10, 4, 60}, PendingOff{5, 3, 60}));
}

// Channel 16 is past the last MIDI channel, 15. The restrike still replaces the pending entry, so
// the list does not grow, but no note-off is sent for it.
TEST(BackingPlayNote, HeldNoteOnAChannelOutsideTheSynthIsForgottenSilently) {
  RecordingSynth synth;
  Backing backing(Style::Classical, 44100, synth);
  synth.clear();
  backing.play_note(synth, 16, 60, 70, 10);
  backing.play_note(synth, 16, 60, 70, 10);
  EXPECT_TRUE(synth.of(Kind::NoteOff).empty());
  EXPECT_EQ(backing.pending_offs().size(), 1u);
}

// Unlike play_note, hit takes the lowest velocity: base 54 gives 54 to 62. It uses one draw per
// hit, so d must be read in the same order as the hits. It also neither releases nor replaces an
// earlier hit on the same key, leaving two equal entries.
TEST(BackingHit, VelocityFromBaseAndOffTwoTicksLater) {
  RecordingSynth synth;
  Backing backing(Style::Jazz, 44100, synth);
  synth.clear();
  Draws d;
  const int first = 54 + static_cast<int>(d.next() % 9);
  const int second = 60 + static_cast<int>(d.next() % 9);
  backing.hit(synth, 51, 54);
  backing.hit(synth, 51, 60);  // a second hit keeps the first one's off
  EXPECT_THAT(synth.calls, ElementsAre(testing::on(9, 51, first), testing::on(9, 51, second)));
  EXPECT_THAT(backing.pending_offs(), ElementsAre(PendingOff{2, 9, 51}, PendingOff{2, 9, 51}));
}

TEST(BackingClock, DueOffsLeaveBySwapRemoveAndOutsideChannelsAreDropped) {
  RecordingSynth synth;
  Backing backing(Style::Waltz, 44100, synth);
  synth.clear();
  // Due at tick 0: A, B, D and the channel-16 entry; C later.
  backing.play_note(synth, 5, 100, 60, 0);  // A
  backing.play_note(synth, 5, 101, 60, 0);  // B
  backing.play_note(synth, 5, 102, 60, 9);  // C
  backing.play_note(synth, 5, 103, 60, 0);  // D
  backing.play_note(synth, 16, 104, 60, 0);
  // Drops the five note-ons, so what follows comes from tick 0 alone.
  synth.clear();
  backing.advance(0, synth);
  const auto offs = synth.of(Kind::NoteOff);
  // Walk: A due, channel-16 moves in and is dropped, D moves in, then B; C stays.
  EXPECT_THAT(offs, ElementsAre(testing::off(5, 100), testing::off(5, 103), testing::off(5, 101)));
  EXPECT_EQ(synth.calls.front().kind, Kind::NoteOff) << "offs go out before the tick's notes";
  // Counts this entry instead of comparing the whole list, because the notes of tick 0 have added
  // their own offs. The 9 is unchanged after the tick has played.
  EXPECT_EQ(std::count(backing.pending_offs().begin(), backing.pending_offs().end(),
                       PendingOff{9, 5, 102}),
            1);
}

// Offs are looked at when a tick comes due, not on each call, so a call that passes no time
// neither sends nor drops them.
TEST(BackingClock, PendingOffsWaitWhileTheClockStandsStill) {
  RecordingSynth synth;
  Backing backing(Style::Waltz, 44100, synth);
  backing.advance(0, synth);
  const std::size_t held = backing.pending_offs().size();
  EXPECT_GT(held, 0u);
  synth.clear();
  backing.advance(0, synth);
  EXPECT_TRUE(synth.calls.empty());
  EXPECT_EQ(backing.pending_offs().size(), held);
}

}  // namespace
}  // namespace velloran
