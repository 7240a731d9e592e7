/*
 * Plays small MIDI songs through a Sequencer and checks which calls reach its synthesizer, and at
 * which frame. The sequencer tests build a Fixture, load a song, render, and compare the log of a
 * RecordingSynth with the calls expected. Loading logs a Reset, so tests that compare the notes
 * alone clear the log between load and render. Expected positions are starts of 64-frame blocks,
 * counted from the load. The last test needs no synthesizer: it checks the presets listed for a
 * song.
 */
#include <velloran/sequencer.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "allocation_count.h"
#include "midi_fixture.h"
#include "recording_synth.h"

namespace velloran {
namespace {

using testing::off;
using testing::on;
using testing::RecordingSynth;
using testing::SynthCall;
using Kind = SynthCall::Kind;

constexpr std::uint32_t RATE = 6400;  // one 64-frame block is 10 ms

std::shared_ptr<const MidiSong> song(std::vector<MidiEvent> events) {
  return std::make_shared<const MidiSong>(std::move(events));
}

// The sequencer owns the synthesizer; `synth` is a plain pointer taken before ownership moves,
// valid only while that sequencer lives.
struct Fixture {
  explicit Fixture(std::uint32_t rate = RATE) {
    auto owned = std::make_unique<RecordingSynth>();
    synth = owned.get();
    // timeline() adds up the logged renders to get its positions; without them every call would
    // seem to fall at frame 0.
    synth->record_renders = true;
    sequencer = std::make_unique<Sequencer>(std::move(owned), rate);
  }

  void render(std::size_t frames) {
    std::vector<float> left(frames, 1.0f), right(frames, 1.0f);
    sequencer->render(left, right);
  }

  // The frame position at which each non-render call was made, in order.
  std::vector<std::pair<std::size_t, SynthCall>> timeline() const {
    std::vector<std::pair<std::size_t, SynthCall>> out;
    std::size_t frame = 0;
    for (const SynthCall& c : synth->calls) {
      if (c.kind == Kind::Render) {
        frame += static_cast<std::size_t>(c.a);
      } else {
        out.emplace_back(frame, c);
      }
    }
    return out;
  }

  RecordingSynth* synth;
  std::unique_ptr<Sequencer> sequencer;
};

TEST(Sequencer, SendsEachEventAtTheFirstBlockStartAtOrAfterItsTimeForAnySplitOfRenders) {
  // Each split adds up to 320 frames, five blocks. Some renders end inside a block and some span
  // several: 7, 300, 13 stops at frames 7, 307 and 320.
  const std::vector<std::vector<std::size_t>> splits = {
      {64, 64, 64, 64, 64}, {22, 64, 64, 64, 64, 42}, {1, 63, 100, 28, 128}, {320}, {7, 300, 13}};
  for (const auto& split : splits) {
    Fixture f;
    // At 6400 Hz the times are frames 0, 32, 64, 160 and 256; rounded up to a multiple of 64 they
    // give 0, 64, 64, 192 and 256. The two that meet at 64 keep the song's order.
    f.sequencer->load(song({{0.0, 0x90, 60, 100},
                            {0.005, 0x90, 62, 100},  // inside block 0: waits for block 1
                            {0.010, 0x80, 60, 0},    // exactly at block 1
                            {0.025, 0x90, 62, 0},    // inside block 2: waits for block 3
                            {0.040, 0x91, 64, 1}}));
    f.synth->clear();
    for (std::size_t n : split) f.render(n);

    EXPECT_EQ(std::accumulate(split.begin(), split.end(), std::size_t{0}), f.synth->frames_rendered);
    EXPECT_EQ(f.timeline(), (std::vector<std::pair<std::size_t, SynthCall>>{
                                {0, on(0, 60, 100)},
                                {64, on(0, 62, 100)},
                                {64, off(0, 60)},
                                {192, off(0, 62)},
                                {256, on(1, 64, 1)}}))
        << "split starting " << split.front();
    // No render of the synthesizer crosses a block boundary.
    std::size_t frame = 0;
    for (const SynthCall& c : f.synth->of(Kind::Render)) {
      const auto frames = static_cast<std::size_t>(c.a);
      // A render that starts at frame 22, for example, may take at most 42 frames.
      EXPECT_LE(frame % 64 + frames, 64u) << "at frame " << frame;
      frame += frames;
    }
  }
}

TEST(Sequencer, SendsNoteOnsNoteOffsAndOtherMessagesByChannel) {
  Fixture f;
  // All events share time 0, so they must go out in the song's order before the one render. The
  // status splits into message and channel: 0xDF is 0xD0 on channel 15. A note on with velocity 0
  // arrives as a note off, and the release velocity of 0x83 is dropped.
  f.sequencer->load(song({{0.0, 0xB3, 7, 90},
                          {0.0, 0xC3, 41, 0},
                          {0.0, 0x93, 50, 70},
                          {0.0, 0x93, 50, 0},
                          {0.0, 0x83, 51, 64},
                          {0.0, 0xE3, 0, 64},
                          {0.0, 0xA3, 50, 10},
                          {0.0, 0xDF, 20, 0}}));
  f.synth->clear();
  f.render(64);
  EXPECT_EQ(f.synth->calls, (std::vector<SynthCall>{
                                testing::cc(3, 7, 90),
                                testing::program(3, 41),
                                on(3, 50, 70),
                                off(3, 50),
                                off(3, 51),
                                {Kind::ChannelMessage, 3, 0xE0, 0, 64},
                                {Kind::ChannelMessage, 3, 0xA0, 50, 10},
                                {Kind::ChannelMessage, 15, 0xD0, 20, 0},
                                {Kind::Render, 0, 64}}));
}

TEST(Sequencer, CurrentTimeCountsRenderedFramesAndFinishedFollowsTheLastEvent) {
  Fixture f;
  EXPECT_TRUE(f.sequencer->finished());
  EXPECT_EQ(f.sequencer->current_time(), 0.0);

  // The note off at 0.015 s is frame 96, so it waits for 128. Renders of 22, 64 and 42 end exactly
  // there without starting that block; one more frame starts it and finishes the song.
  f.sequencer->load(song({{0.0, 0x90, 60, 100}, {0.015, 0x80, 60, 0}}));
  EXPECT_FALSE(f.sequencer->finished());
  f.render(22);
  EXPECT_DOUBLE_EQ(f.sequencer->current_time(), 22.0 / RATE);
  f.render(64);
  EXPECT_DOUBLE_EQ(f.sequencer->current_time(), 86.0 / RATE);
  EXPECT_FALSE(f.sequencer->finished());  // the note off waits for the block at 128
  f.render(42);
  EXPECT_FALSE(f.sequencer->finished());
  f.render(1);
  EXPECT_TRUE(f.sequencer->finished());
  f.render(6400);
  EXPECT_DOUBLE_EQ(f.sequencer->current_time(), 6529.0 / RATE);
}

TEST(Sequencer, FinishesOnlyOnceItHasRenderedTheSongsLength) {
  // The last note off at 0.5 s, the end of track at 3.0 s (19200 frames).
  Fixture f;
  f.sequencer->load(std::make_shared<const MidiSong>(
      std::vector<MidiEvent>{{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}}, 3.0));
  // The note off is due at frame 3200, itself a block start (50 * 64), so it has gone out by 3264.
  // The next renders bring the total to 19199, one frame short of the length, and then to 19200.
  f.render(3200 + 64);
  EXPECT_EQ(f.synth->of(Kind::NoteOff).size(), 1u);
  EXPECT_FALSE(f.sequencer->finished());
  f.render(19199 - 3264);
  EXPECT_FALSE(f.sequencer->finished());
  f.render(1);
  EXPECT_TRUE(f.sequencer->finished());
}

TEST(Sequencer, AnEmptySongIsFinishedAtOnce) {
  Fixture f;
  // With no events and no length given there is nothing to wait for, yet the clock still advances:
  // 64 / 6400 = 0.01 s.
  f.sequencer->load(song({}));
  EXPECT_TRUE(f.sequencer->finished());
  f.render(64);
  EXPECT_DOUBLE_EQ(f.sequencer->current_time(), 0.01);
}

TEST(Sequencer, LoadResetsTheSynthesizerAndRestartsFromTimeZero) {
  Fixture f;
  auto piece = song({{0.0, 0x90, 60, 100}, {0.02, 0x90, 64, 100}});
  f.sequencer->load(piece);
  // Stops 8 frames into a block (200 = 3 * 64 + 8). Were that phase kept, blocks after the second
  // load would start at 56, 120 and 184, and the note due at frame 128 would go out at 184.
  f.render(200);
  f.synth->clear();

  f.sequencer->load(piece);
  EXPECT_EQ(f.synth->calls, (std::vector<SynthCall>{{Kind::Reset}}));
  EXPECT_EQ(f.sequencer->current_time(), 0.0);
  EXPECT_FALSE(f.sequencer->finished());
  f.synth->clear();
  f.render(30);  // the old song's phase does not carry over: blocks start at the load
  f.render(200);
  EXPECT_EQ(f.timeline(), (std::vector<std::pair<std::size_t, SynthCall>>{
                              {0, on(0, 60, 100)}, {128, on(0, 64, 100)}}));
}

TEST(Sequencer, UnloadStopsSendingButKeepsRenderingTheSynthesizer) {
  Fixture f;
  f.sequencer->load(song({{0.0, 0x90, 60, 100}, {0.02, 0x90, 64, 100}}));
  f.render(64);
  f.synth->clear();

  f.sequencer->unload();
  EXPECT_TRUE(f.sequencer->finished());
  EXPECT_EQ(f.sequencer->current_time(), 0.0);
  f.render(256);
  // 64 frames before the unload and 256 after it: clear() empties the log but not this total. The
  // second note, due at frame 128, falls within the 256.
  EXPECT_EQ(f.synth->frames_rendered, 320u);
  EXPECT_TRUE(f.synth->of(Kind::NoteOn).empty());
  EXPECT_TRUE(f.synth->of(Kind::Reset).empty());
}

TEST(Sequencer, AnEventExactlyAtABlockStartIsNotDelayedByRoundingInItsTime) {
  // 992 ticks at 480 per quarter and 120 bpm are 49600 frames at 48 kHz, block 775;
  // the time in seconds comes out a hair later than that.
  Fixture f(48000);
  auto loaded = load_midi(testing::make_smf({{992, 0, testing::midi_note_on(0, 60, 100)}}));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_GT((*loaded)->events()[0].time * 48000, 49600.0);
  f.sequencer->load(*loaded);
  // Blocks 0 to 775, the last starting at frame 49600. A note put off by one block would fall at
  // 49664, beyond these renders, and leave only the reset in the timeline.
  for (int i = 0; i < 776; ++i) f.render(64);
  auto timeline = f.timeline();
  ASSERT_EQ(timeline.size(), 2u);  // the reset of the load, then the note
  EXPECT_EQ(timeline[1], (std::pair<std::size_t, SynthCall>{49600, on(0, 60, 100)}));
}

TEST(Sequencer, RenderDoesNotAllocate) {
  Fixture f;
  std::vector<MidiEvent> events;
  // Notes on and off alternate every 32 frames, the last at frame 6368. The renders below total
  // 100 * 22 + 200 * 64 = 15000 frames, well past it.
  for (int i = 0; i < 200; ++i) events.push_back({i * 0.005, 0x90, 60, static_cast<std::uint8_t>(i % 2 ? 0 : 100)});
  f.sequencer->load(song(std::move(events)));
  // Makes room for the log beforehand, or its growth would be counted as allocations of the
  // render.
  f.synth->calls.reserve(10000);
  std::vector<float> left(64), right(64);
  testing::start_counting_allocations();
  for (int i = 0; i < 300; ++i) {
    const std::size_t n = i % 3 == 0 ? 22 : 64;
    f.sequencer->render(std::span(left).first(n), std::span(right).first(n));
  }
  const std::size_t allocations = testing::stop_counting_allocations();
  EXPECT_TRUE(f.sequencer->finished());
  EXPECT_EQ(allocations, 0u);
}

// What the engine loads before the song plays: each preset once, in its channel's bank
// at the time, the percussion channel's kits in theirs whatever the song selects.
TEST(SongPresets, FollowsEachChannelsBankSelectAndKeepsKitsInThePercussionBank) {
  const std::vector<MidiEvent> events = {
      {0.0, 0xC0, 40, 0},     // bank 0
      {0.0, 0xB1, 0, 8},      // channel 1 to bank 8
      {0.1, 0xC1, 25, 0},
      {0.2, 0xC2, 25, 0},     // channel 2 is still in bank 0
      {0.3, 0xB9, 0, 3},      // ignored by the percussion channel
      {0.3, 0xC9, 25, 0},
      {0.4, 0xC0, 40, 0},     // selected before
      {0.5, 0xB1, 7, 100},    // another controller
      {0.5, 0xC1, 26, 0},
  };
  // In order of first selection. Program 25 appears three times because its bank differs each
  // time, while the second choice of 40 in bank 0 adds nothing.
  const std::vector<PresetId> expected = {
      {0, 40}, {8, 25}, {0, 25}, {PERCUSSION_BANK, 25}, {8, 26}};
  EXPECT_EQ(song_presets(MidiSong(events)), expected);
  EXPECT_TRUE(song_presets(MidiSong({})).empty());
}

}  // namespace
}  // namespace velloran
