/*
 * Checks the notes, timing and random draws of each accompaniment style against expected values.
 * The helper `run` plays a style one tick at a time into a recording synthesizer and keeps a Tick
 * for each step; the tests then index that list by bar and position and filter it by channel.
 * Where a choice is random, a test either accepts the possible outcomes or replays the same
 * sequence of draws. Such a replay works only if it takes its draws in the order in which the
 * pattern makes them, so changing the order in which notes are struck alters the expected
 * velocities too.
 */
#include <velloran/backing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "backing_draws.h"
#include "recording_synth.h"

namespace velloran {
namespace {

using testing::RecordingSynth;
using testing::SynthCall;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = SynthCall::Kind;

// Percussion channel, counted from zero as in MIDI.
constexpr int DRUMS = 9;

using Draws = testing::BackingDraws;

// The draw shifts the velocity by -4 to 4: a draw of 10 has remainder 1, so 84 becomes 81. The
// lower limit is 1 because MIDI reads a note-on with velocity 0 as a note-off.
int humanised(int velocity, std::uint32_t draw) {
  return std::clamp(velocity + static_cast<int>(draw % 9) - 4, 1, 127);
}

struct Tick {
  std::uint64_t tick_number = 0;
  std::vector<SynthCall> calls;
  // Copied before the tick plays, because playing it sends the offs that are due and queues new
  // ones.
  std::vector<PendingOff> pending_before;

  // Keeps the order in which the notes were sent, on which the draw-order tests rely.
  std::vector<SynthCall> ons() const {
    std::vector<SynthCall> out;
    for (const SynthCall& c : calls) {
      if (c.kind == Kind::NoteOn) out.push_back(c);
    }
    return out;
  }
  std::vector<int> notes(int channel) const {
    std::vector<int> out;
    for (const SynthCall& c : ons()) {
      if (c.channel == channel) out.push_back(c.a);
    }
    return out;
  }
  // Offs sent by striking a note still held, beyond the offs that fell due.
  bool restruck() const {
    // Any off beyond those already due must come from a note being cut short to sound again. Drums
    // are left out of both counts.
    std::size_t due = 0, sent = 0;
    for (const PendingOff& p : pending_before) {
      if (p.tick <= tick_number && p.channel != DRUMS) ++due;
    }
    for (const SynthCall& c : calls) {
      if (c.kind == Kind::NoteOff && c.channel != DRUMS) ++sent;
    }
    return sent > due;
  }
};

// Plays ticks one call each: the rate makes a tick exactly 500 frames.
std::vector<Tick> run(Style style, std::size_t ticks) {
  RecordingSynth synth;
  // With 12 ticks to a beat, a tick lasts rate x 60 / (tempo x 12) frames. A rate of tempo x 100
  // makes that 500 at any tempo, so no rounding shifts a tick.
  const auto rate = static_cast<std::uint32_t>(style_table(style).tempo * 100);
  Backing backing(style, rate, synth);
  EXPECT_EQ(backing.samples_per_tick(), 500.0);
  // Drops what the constructor sent, so that tick 0 holds only its own calls.
  synth.clear();
  std::vector<Tick> out;
  for (std::size_t k = 0; k < ticks; ++k) {
    Tick t;
    t.tick_number = k;
    t.pending_before.assign(backing.pending_offs().begin(), backing.pending_offs().end());
    // Tick 0 is due at once and plays on an advance of zero frames. Each later call moves on by
    // exactly one tick.
    backing.advance(k == 0 ? 0 : 500, synth);
    EXPECT_EQ(backing.tick(), k + 1);
    t.calls = synth.calls;
    synth.clear();
    out.push_back(std::move(t));
  }
  return out;
}

std::size_t bar_tick(Style style, std::uint64_t bar, std::uint64_t pos) {
  return bar * style_table(style).ticks_per_bar + pos;
}

// Notes the channel plays at every eighth of a four-beat bar.
std::vector<int> eighths(const std::vector<Tick>& ticks, std::size_t bar, int channel) {
  std::vector<int> out;
  for (std::size_t e = 0; e < 8; ++e) {
    // A chord adds all its notes, so the result can hold more than eight values.
    for (int n : ticks[bar * 48 + e * 6].notes(channel)) out.push_back(n);
  }
  return out;
}

// Draws made by plays and hits: one per note sounded.
std::size_t sounded(const std::vector<Tick>& ticks, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  // The range leaves out `to`: 1 and 12 cover ticks 1 to 11.
  for (std::size_t k = from; k < to; ++k) n += ticks[k].ons().size();
  return n;
}

std::vector<std::size_t> restruck_ticks(const std::vector<Tick>& ticks) {
  std::vector<std::size_t> out;
  for (const Tick& t : ticks) {
    if (t.restruck()) out.push_back(t.tick_number);
  }
  return out;
}

TEST(ClassicalPattern, HarpStringsCelloAndTheViolinEveryOther8Bars) {
  // One bar beyond three groups of eight, so that the violin's second return, at bar 24, is on
  // record.
  const auto t = run(Style::Classical, 25 * 48);
  EXPECT_EQ(eighths(t, 0, 0), (std::vector<int>{48, 55, 64, 55, 60, 55, 64, 55}));
  EXPECT_EQ(t[0].notes(1), (std::vector<int>{55, 60, 64}));
  EXPECT_EQ(t[0].notes(2), std::vector<int>{36});
  EXPECT_EQ(t[48 * 2].notes(2), std::vector<int>{45});  // A minor
  for (std::size_t k = 0; k < 8 * 48; ++k) EXPECT_THAT(t[k].notes(3), IsEmpty()) << k;
  for (std::size_t bar : {8u, 15u, 24u}) {
    SCOPED_TRACE(bar);
    EXPECT_EQ(t[bar * 48].notes(3).size(), 1u);
    EXPECT_EQ(t[bar * 48 + 24].notes(3).size(), 1u);
  }
  EXPECT_EQ(t[8 * 48].notes(3), std::vector<int>{76});  // bar 8 is C major again
  EXPECT_EQ(t[8 * 48 + 24].notes(3), std::vector<int>{79});
  EXPECT_EQ(t[8 * 48].notes(2), std::vector<int>{36});
  EXPECT_EQ(eighths(t, 8, 0), eighths(t, 0, 0));
  for (std::size_t k = 16 * 48; k < 24 * 48; ++k) EXPECT_THAT(t[k].notes(3), IsEmpty()) << k;
}

TEST(WaltzPattern, ThreeBeatsAndNoSeventhOnG7) {
  const auto t = run(Style::Waltz, 16 * 36);
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t pos = k % 36;
    // A beat is 12 ticks and a bar 36, so these are the three beats.
    if (pos != 0 && pos != 12 && pos != 24) {
      EXPECT_THAT(t[k].ons(), IsEmpty()) << k;
    }
  }
  EXPECT_EQ(t[0].notes(0), std::vector<int>{36});
  EXPECT_EQ(t[0].notes(1), (std::vector<int>{55, 60, 64}));
  for (std::size_t bar : {3u, 6u}) {  // G7: 55, 59, 62 and never the 65
    SCOPED_TRACE(bar);
    EXPECT_EQ(t[bar * 36].notes(1), (std::vector<int>{55, 59, 62}));
    EXPECT_EQ(t[bar * 36].notes(0), std::vector<int>{43});
    // Channel 0 has the bass note on the first beat and the chord on the other two.
    EXPECT_EQ(t[bar * 36 + 12].notes(0), (std::vector<int>{55, 59, 62}));
    EXPECT_EQ(t[bar * 36 + 24].notes(0), (std::vector<int>{55, 59, 62}));
  }
  EXPECT_EQ(t[8 * 36].notes(1), t[0].notes(1));  // bar 8 plays the first chord again
}

TEST(JazzPattern, BarZeroWalksAndComps) {
  const auto t = run(Style::Jazz, 16 * 48);
  EXPECT_EQ(t[0].notes(0), std::vector<int>{38});
  EXPECT_THAT(t[12].notes(0), ElementsAre(AnyOf(41, 45)));
  EXPECT_THAT(t[24].notes(0), ElementsAre(AnyOf(45, 48)));
  // These lie a semitone either side of 31, the same kind of approach that the last bar makes to
  // 38.
  EXPECT_THAT(t[36].notes(0), ElementsAre(AnyOf(30, 32)));
  // The comp plays T(52) without its lowest note at the positions of one pattern.
  std::set<std::size_t> comp_positions;
  for (std::size_t pos = 0; pos < 48; ++pos) {
    const auto notes = t[pos].notes(1);
    if (notes.empty()) continue;
    EXPECT_EQ(notes, (std::vector<int>{57, 60, 62})) << pos;
    comp_positions.insert(pos);
  }
  // Each set is one whole pattern, so a mix of two patterns fails.
  EXPECT_THAT(comp_positions, AnyOf(ElementsAre(0, 32), ElementsAre(20), ElementsAre(0),
                                    ElementsAre(8, 36)));
  // Last bar, G7 back to D minor 7: a semitone either side of 38.
  EXPECT_THAT(t[bar_tick(Style::Jazz, 15, 36)].notes(0), ElementsAre(AnyOf(37, 39)));
}

TEST(JazzPattern, DrawOrderAtTheDownbeatAndBeatTwo) {
  const auto t = run(Style::Jazz, 13);
  Draws d;
  // The initialisers run from left to right, which matches the order of the draws: bass, ride,
  // kick, then two bits that choose the comping pattern.
  const std::uint32_t bass = d.next(), ride = d.next(), kick = d.next(), comp = d.next() & 3;
  const auto ons = t[0].ons();
  ASSERT_GE(ons.size(), 3u);
  EXPECT_EQ(ons[0], testing::on(0, 38, humanised(84, bass)));
  EXPECT_EQ(ons[1], testing::on(DRUMS, 51, 44 + static_cast<int>(ride % 9)));
  EXPECT_EQ(ons[2], testing::on(DRUMS, 36, 24 + static_cast<int>(kick % 9)));
  // Of the four patterns, 0 and 2 have a chord on the downbeat. Its three notes bring the count
  // from 3 to 6, and each takes a velocity draw of its own.
  const bool comps_now = comp == 0 || comp == 2;
  ASSERT_EQ(ons.size(), comps_now ? 6u : 3u) << "pattern " << comp;
  for (std::size_t i = 3; i < ons.size(); ++i) {
    EXPECT_EQ(ons[i].b, humanised(46, d.next()));
  }

  // Ticks 1..11 draw once per sounded note, plus the snare's chance at pos 8.
  d.skip(sounded(t, 1, 12) + 1);
  // The walking bass draws its choice of note before its velocity, so `choice` comes first.
  const std::uint32_t choice = d.next(), bass12 = d.next(), ride12 = d.next(), hat = d.next();
  const auto ons12 = t[12].ons();
  ASSERT_GE(ons12.size(), 3u);
  const int third_or_fifth = (choice & 1) == 0 ? 41 : 45;
  EXPECT_EQ(ons12[0], testing::on(0, third_or_fifth, humanised(84, bass12)));
  EXPECT_EQ(ons12[1], testing::on(DRUMS, 51, 54 + static_cast<int>(ride12 % 9)));
  EXPECT_EQ(ons12[2], testing::on(DRUMS, 44, 40 + static_cast<int>(hat % 9)));
}

TEST(JazzPattern, GhostSnareDrawsItsVelocityOnlyWhenItPlays) {
  const auto t = run(Style::Jazz, 16 * 48);
  std::size_t played = 0, bars = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t pos = k % 48;
    if (pos != 8 && pos != 32) continue;
    // Counts the places where the snare may sound, two in each bar, so 32 in all.
    ++bars;
    std::vector<SynthCall> snare;
    for (const SynthCall& c : t[k].ons()) {
      if (c.channel == DRUMS && c.a == 38) snare.push_back(c);
    }
    ASSERT_LE(snare.size(), 1u);
    if (snare.empty()) continue;
    ++played;
    // The velocity is 18 plus a remainder of 0 to 8.
    EXPECT_GE(snare[0].b, 18);
    EXPECT_LE(snare[0].b, 26);
  }
  EXPECT_LT(played, bars);  // 18 chances in 100
}

TEST(OrchestralPattern, PhraseBarsVaryHarpHornAndTimpani) {
  // The extra tick holds the off that ends the last roll, which falls on the first tick after bar
  // 15.
  const auto t = run(Style::Orchestral, 16 * 48 + 1);
  EXPECT_EQ(t[0].notes(0), (std::vector<int>{55, 60, 64, 67}));
  EXPECT_EQ(t[0].notes(1), std::vector<int>{36});
  EXPECT_EQ(t[0].notes(2), std::vector<int>{24});
  EXPECT_EQ(t[0].notes(5), std::vector<int>{36});  // phrase bar 0 opens with timpani
  EXPECT_EQ(eighths(t, 2, 3), (std::vector<int>{60, 65, 69, 72, 77, 81, 77, 72}));
  EXPECT_EQ(t[4 * 48].notes(4), std::vector<int>{64});
  for (std::size_t bar = 0; bar < 16; ++bar) {
    const std::size_t phrase = bar % 8;
    SCOPED_TRACE(bar);
    // This leaves phrase bars 2, 4 and 6.
    const bool harp = phrase >= 2 && bar % 2 == 0;
    EXPECT_EQ(eighths(t, bar, 3).size(), harp ? 8u : 0u);
    EXPECT_EQ(t[bar * 48].notes(4).size(), phrase >= 4 ? 1u : 0u);
    if (phrase >= 1 && phrase <= 6) {
      for (std::size_t pos = 0; pos < 48; ++pos) EXPECT_THAT(t[bar * 48 + pos].notes(5), IsEmpty());
    }
  }
  // The roll in phrase bar 7: note 43 four times, each off after 3 ticks.
  for (std::size_t bar : {7u, 15u}) {
    for (std::size_t i = 0; i < 4; ++i) {
      // The four strokes fall at positions 36, 39, 42 and 45, with base velocities 30, 36, 42 and
      // 48, each varied by up to 4.
      const Tick& tick = t[bar * 48 + 36 + 3 * i];
      const auto roll = tick.notes(5);
      ASSERT_EQ(roll, std::vector<int>{43});
      const int v = 30 + 6 * static_cast<int>(i);
      for (const SynthCall& c : tick.ons()) {
        if (c.channel == 5) {
          EXPECT_GE(c.b, v - 4);
          EXPECT_LE(c.b, v + 4);
        }
      }
      if (i > 0) {
        // A stroke lasts as long as the gap to the next one, so its off falls due on the very tick
        // that strikes the note again. Due offs have to go out first, or the off would silence the
        // new stroke.
        EXPECT_EQ(tick.calls.front(), testing::off(5, 43)) << "due, not re-struck";
      }
    }
    EXPECT_EQ(t[bar * 48 + 48].calls.front(), testing::off(5, 43));
  }
}

TEST(EarlyPatterns, NoNoteIsStruckAgainWhileItIsStillHeld) {
  for (Style style : {Style::Classical, Style::Waltz, Style::Jazz, Style::Orchestral}) {
    SCOPED_TRACE(std::string(style_name(style)));
    // 32 bars give the random choices room to vary over several rounds of the chords.
    const auto t = run(style, 32 * style_table(style).ticks_per_bar);
    EXPECT_THAT(restruck_ticks(t), IsEmpty());
  }
}

TEST(EpicPattern, OstinatoOpensWithTheSeedsPairAndBarZeroMatches) {
  const auto t = run(Style::Epic, 16 * 48);
  const auto first = t[0].ons();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], testing::on(0, 33, 84));
  EXPECT_EQ(first[1], testing::on(0, 45, 75));
  // Each eighth sounds a note and its octave, which makes 16 values: 33 with 45, 40 with 52, and
  // at the end 45 with 57.
  EXPECT_EQ(eighths(t, 0, 0), (std::vector<int>{33, 45, 33, 45, 40, 52, 33, 45, 33, 45, 40, 52,
                                                33, 45, 45, 57}));
  EXPECT_EQ(t[0].notes(1), (std::vector<int>{57, 60, 64}));
  EXPECT_EQ(t[0].notes(5), std::vector<int>{45});
}

TEST(EpicPattern, PhrasesBringCrashBrassAndChoirAndTheTaikoComesLast) {
  const auto t = run(Style::Epic, 16 * 48);
  for (std::size_t bar = 0; bar < 16; ++bar) {
    SCOPED_TRACE(bar);
    const std::size_t phrase = bar % 8;
    const Tick& down = t[bar * 48];
    const auto drums = down.notes(DRUMS);
    const bool crash = std::find(drums.begin(), drums.end(), 49) != drums.end();
    EXPECT_EQ(crash, phrase == 0);
    EXPECT_EQ(down.notes(2).size(), phrase >= 4 ? 3u : 0u);
    EXPECT_EQ(t[bar * 48 + 36].notes(2).size(), phrase >= 4 ? 3u : 0u);
    EXPECT_EQ(down.notes(3).size(), bar >= 8 ? 3u : 0u);
    for (std::size_t pos : {0u, 18u, 36u, 42u}) {
      const auto ons = t[bar * 48 + pos].ons();
      ASSERT_FALSE(ons.empty());
      // Being last also means that its velocity is drawn after those of the other notes on the
      // tick.
      EXPECT_EQ(ons.back().channel, 4) << pos;
      EXPECT_EQ(ons.back().a, 45) << pos;
    }
  }
  EXPECT_EQ(t[4 * 48 + 36].notes(2), (std::vector<int>{50, 53, 57}));  // D minor at 48
}

TEST(AmbientPattern, PadsBassAndHaloOnOddBars) {
  const auto t = run(Style::Ambient, 8 * 96);
  EXPECT_EQ(t[0].notes(0), (std::vector<int>{48, 52, 55, 59}));
  EXPECT_EQ(t[0].notes(3), std::vector<int>{36});
  EXPECT_THAT(t[0].notes(1), IsEmpty());
  EXPECT_EQ(t[96].notes(1), (std::vector<int>{81, 88}));  // A minor 7
  EXPECT_EQ(t[96].notes(3), std::vector<int>{33});
  for (std::size_t bar = 0; bar < 8; ++bar) {
    EXPECT_EQ(t[bar * 96].notes(1).size(), bar % 2 == 1 ? 2u : 0u) << bar;
    const auto bass = t[bar * 96].notes(3);
    ASSERT_EQ(bass.size(), 1u);
    // The range 28 to 39 spans twelve semitones, so each note name has just one place in it.
    EXPECT_GE(bass[0], 28);
    EXPECT_LE(bass[0], 39);
  }
}

TEST(AmbientPattern, BellDrawsOnlyOnTheBeatAndFirstSoundsAtPos12) {
  const auto t = run(Style::Ambient, 8 * 96);
  std::size_t bells = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const auto bell = t[k].notes(2);
    if (k % 12 != 0) {
      EXPECT_THAT(bell, IsEmpty()) << k;
    }
    for (int n : bell) {
      // Remainders 0, 2, 4, 7 and 9 are the C major pentatonic scale. The bell starts it from 72
      // or, an octave up, from 84.
      const int pc = n % 12;
      EXPECT_TRUE(pc == 0 || pc == 2 || pc == 4 || pc == 7 || pc == 9) << n;
      EXPECT_TRUE((n >= 72 && n <= 81) || (n >= 84 && n <= 93)) << n;
    }
    bells += bell.size();
  }
  EXPECT_GT(bells, 0u);
  EXPECT_THAT(t[0].notes(2), IsEmpty());
  // Tick 0: four pad notes, the bass and the bell's chance.
  Draws d;
  // Nothing is drawn on ticks 1 to 11, so the next draw is the bell's chance on tick 12.
  d.skip(6);
  const std::uint32_t chance = d.next(), pitch = d.next(), octave = d.next(), loud = d.next();
  // These three checks pin the seed's own sequence: the chance succeeds, the pitch is the second
  // of five (2 above C) and the octave is the upper one, which gives 84 + 2 = 86.
  EXPECT_LE(chance % 100, 21u);
  EXPECT_EQ(pitch % 5, 1u);
  EXPECT_EQ(octave & 1, 1u);
  const auto ons = t[12].ons();
  ASSERT_EQ(ons.size(), 1u);
  // A bell that sounds takes five draws, the last of them to vary a base velocity of 30 to 43.
  EXPECT_EQ(ons[0], testing::on(2, 86, humanised(30 + static_cast<int>(loud % 14), d.next())));
}

TEST(LofiPattern, BarZeroAndTheOrderOfKickAndHat) {
  const auto t = run(Style::Lofi, 8 * 48);
  EXPECT_EQ(t[0].notes(0), (std::vector<int>{53, 57, 60, 64}));
  EXPECT_EQ(t[0].notes(1), std::vector<int>{41});
  EXPECT_EQ(t[31].notes(1), std::vector<int>{41});
  EXPECT_THAT(t[36].notes(1), ElementsAre(AnyOf(48, 53)));
  std::set<std::size_t> hats;
  for (std::size_t k = 0; k < 48; ++k) {
    for (const SynthCall& c : t[k].ons()) {
      if (c.channel == DRUMS && c.a == 42) hats.insert(k);
    }
  }
  // The off-beats come at 7, 19, 31 and 43, one tick after the even eighths at 6, 18, 30 and 42.
  EXPECT_EQ(hats, (std::set<std::size_t>{0, 7, 12, 19, 24, 31, 36, 43}));
  std::size_t keys_at_31 = 0;
  for (std::size_t bar = 0; bar < 8; ++bar) {
    SCOPED_TRACE(bar);
    const auto ons31 = t[bar * 48 + 31].ons();
    ASSERT_GE(ons31.size(), 3u);  // bass and kick every time, keys only by chance
    // Counted from the end, because a chord on the keys may come before these three.
    EXPECT_EQ(ons31[ons31.size() - 3].channel, 1);
    // The velocity is compared with itself, so only the channel and the note are tested.
    EXPECT_EQ(ons31[ons31.size() - 2], testing::on(DRUMS, 36, ons31[ons31.size() - 2].b));
    EXPECT_EQ(ons31.back().a, 42);
    keys_at_31 += t[bar * 48 + 31].notes(0).size();
    const auto ons36 = t[bar * 48 + 36].ons();
    ASSERT_EQ(ons36.size(), 3u);
    EXPECT_EQ(ons36[0].channel, 1);
    EXPECT_EQ(ons36[1].a, 37);
    EXPECT_EQ(ons36[2].a, 42);
  }
  // The keys play whole chords of four notes or nothing.
  EXPECT_EQ(keys_at_31 % 4, 0u);
}

TEST(AcousticPattern, FingerpickingRestrikesTheHeldFifthOnC) {
  const auto t = run(Style::Acoustic, 16 * 48);
  EXPECT_EQ(eighths(t, 0, 0), (std::vector<int>{48, 55, 60, 64, 55, 55, 60, 64}));
  EXPECT_EQ(t[0].notes(1), std::vector<int>{36});
  EXPECT_EQ(t[24].notes(1), std::vector<int>{43});
  // Eighth 5 strikes the 55 that eighth 4 still holds: off first, then on.
  const auto& calls30 = t[30].calls;
  ASSERT_GE(calls30.size(), 2u);
  // The off has to come before the new strike; sent after it, it would end the note just begun.
  EXPECT_EQ(calls30[0], testing::off(0, 55));
  EXPECT_EQ(calls30[1].kind, Kind::NoteOn);
  EXPECT_EQ(calls30[1].a, 55);
  EXPECT_TRUE(t[30].restruck());
  // On G major the fifth is 50, which eighth 5 (55) leaves alone.
  EXPECT_EQ(eighths(t, 1, 0), (std::vector<int>{43, 55, 59, 62, 50, 55, 59, 62}));
  // Eighth 4's 50 is still sounding here and 55 is not held, so nothing on the guitar's channel
  // may end.
  for (const SynthCall& c : t[48 + 30].calls) {
    EXPECT_FALSE(c.kind == Kind::NoteOff && c.channel == 0) << testing::to_string(c);
  }
  for (std::size_t bar = 0; bar < 16; ++bar) {
    EXPECT_EQ(t[bar * 48].notes(2).size(), bar >= 8 ? 3u : 0u) << bar;
  }
  EXPECT_EQ(t[8 * 48].notes(2), (std::vector<int>{60, 64, 67}));
  // The shaker answers every eighth, louder on the off-beats.
  for (std::size_t e = 0; e < 8; ++e) {
    const auto ons = t[e * 6].ons();
    // The shaker is the second note sent on each eighth, right after the picked string.
    const SynthCall& shaker = ons[1];
    EXPECT_EQ(shaker.a, 70);
    // With a remainder of 0 to 8 added, the velocities run from 12 to 20 on the beat and from 22
    // to 30 off it, so the two ranges never overlap.
    const int base = e % 2 == 0 ? 12 : 22;
    EXPECT_GE(shaker.b, base);
    EXPECT_LE(shaker.b, base + 8);
  }
}

}  // namespace
}  // namespace velloran
