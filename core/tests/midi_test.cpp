/*
 * Feeds load_midi with files built in memory and checks the song it returns: channel messages in
 * time order, their times in seconds and the length. Good files go through load_ok, while files to
 * be refused go to load_midi directly, so that the exact error text can be compared. Unless a test
 * sets a tempo, a quarter note of 480 ticks lasts half a second, so 960 ticks make one second.
 */
#include <velloran/midi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_count.h"
#include "midi_fixture.h"

namespace velloran {
namespace {

using testing::Bytes;
using testing::chunk;
using testing::header_chunk;
using testing::join;
using testing::make_smf;
using testing::midi_cc;
using testing::midi_note_off;
using testing::midi_note_on;
using testing::midi_program;
using testing::SmfEvent;
using testing::tempo_event;
using testing::vlq;

// Times as a list, for compact comparisons.
std::vector<double> times_of(const MidiSong& song) {
  std::vector<double> out;
  for (const MidiEvent& e : song.events()) out.push_back(e.time);
  return out;
}

// A fatal assertion needs a function that returns void, so a failed load is only recorded here and
// an empty song returned, which callers can still dereference. Tests that index into the events
// must assert their number first. error() is reached only when the load failed.
std::shared_ptr<const MidiSong> load_ok(const Bytes& bytes) {
  auto song = load_midi(bytes);
  EXPECT_TRUE(song.has_value()) << song.error();
  return song ? *song : std::make_shared<const MidiSong>(std::vector<MidiEvent>{});
}

// A format-1 file whose one track holds the given raw body (deltas included).
Bytes one_track(const Bytes& body) { return join({header_chunk(1, 1, 480), chunk("MTrk", body)}); }

// Delta 0, then the end-of-track meta event with a length of 0.
const Bytes EOT = {0x00, 0xFF, 0x2F, 0x00};

// The tempo change takes part in the timing but is not an event of the song, so five entries give
// four events. Tick 960 is at 1.0 s, and the 480 ticks after it last a whole second at the new
// tempo, which puts the controller at 2.0 s.
TEST(LoadMidi, ReadsAFormat0TrackAt120BpmUntilATempoChange) {
  auto song = load_ok(make_smf({{0, 0, midi_program(2, 40)},
                                {0, 0, midi_note_on(2, 60, 100)},
                                {480, 0, midi_note_off(2, 60)},
                                {960, 0, tempo_event(1000000)},  // 60 bpm from 1 s
                                {1440, 0, midi_cc(2, 7, 90)}},
                               {.format = 0}));
  ASSERT_EQ(song->events().size(), 4u);
  const MidiEvent& program = song->events()[0];
  EXPECT_EQ(program.status, 0xC2);
  EXPECT_EQ(program.data1, 40);
  EXPECT_EQ(program.data2, 0);
  const MidiEvent& note = song->events()[1];
  EXPECT_EQ(note.status, 0x92);
  EXPECT_EQ(note.data1, 60);
  EXPECT_EQ(note.data2, 100);
  EXPECT_EQ(times_of(*song), (std::vector<double>{0.0, 0.0, 0.5, 2.0}));
  EXPECT_DOUBLE_EQ(song->length(), 2.0);
}

// The note at tick 960 comes at 0.5 s, where the slower tempo starts. From there 480 ticks take 1
// s, so ticks 1440 and 1920 fall at 1.5 s and 2.5 s, although the tempo was set in another track
// than the first of these notes.
TEST(LoadMidi, TempoChangesOfAnyTrackApplyToAllTracks) {
  auto song = load_ok(make_smf({
      {0, 0, tempo_event(250000)},    // 240 bpm: a quarter (480 ticks) is 0.25 s
      {960, 2, tempo_event(1000000)}, // 60 bpm from 0.5 s, set in the last track
      {480, 1, midi_note_on(0, 60, 90)},
      {960, 1, midi_note_on(0, 62, 90)},
      {1440, 1, midi_note_on(0, 64, 90)},
      {1920, 2, midi_note_on(1, 36, 90)},
  }));
  EXPECT_EQ(times_of(*song), (std::vector<double>{0.25, 0.5, 1.5, 2.5}));
}

// Each key number is the place expected in the merged song. At tick 0 the list alternates between
// tracks, yet both notes of track 0 must come before those of track 1.
TEST(LoadMidi, MergesTracksInTimeOrderKeepingTrackThenFileOrderAtEqualTimes) {
  auto song = load_ok(make_smf({
      {0, 0, midi_note_on(0, 1, 1)},
      {0, 1, midi_note_on(1, 3, 1)},
      {0, 1, midi_note_on(1, 4, 1)},
      {0, 0, midi_note_on(0, 2, 1)},
      {240, 1, midi_note_on(1, 6, 1)},
      {480, 0, midi_note_on(0, 7, 1)},
      {120, 0, midi_note_on(0, 5, 1)},
  }));
  std::vector<int> keys;
  for (const MidiEvent& e : song->events()) keys.push_back(e.data1);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// The sysex and meta events give no events and leave the running status alone, so the bytes 60, 0
// after them are still read with 0x90. That note-on with velocity 0 is kept as it is, not turned
// into a note-off.
TEST(LoadMidi, FollowsRunningStatusAndSkipsSysexAndOtherMetaEvents) {
  auto song = load_ok(one_track(join({
      {0x00, 0x90, 60, 100},
      {0x0A, 62, 100},                      // running note on
      {0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7}, // sysex
      {0x00, 0xF7, 0x01, 0x42},             // escaped sysex
      {0x00, 0xFF, 0x01, 0x02, 'h', 'i'},   // text
      {0x0A, 60, 0},                        // running status survives them
      {0x00, 0xC1, 5},
      {0x00, 6},                            // running one-byte program change
      {0x00, 0xE0, 0x00, 0x40},             // pitch bend
      EOT,
  })));
  std::vector<std::vector<int>> got;
  for (const MidiEvent& e : song->events()) got.push_back({e.status, e.data1, e.data2});
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{0x90, 60, 100},
                                                {0x90, 62, 100},
                                                {0x90, 60, 0},
                                                {0xC1, 5, 0},
                                                {0xC1, 6, 0},
                                                {0xE0, 0x00, 0x40}}));
}

// At 960 ticks a second, tick 86880 is 90.5 s and tick 96000 is 100 s. The closing event sets the
// length even when it is not a channel message or stands in a track without notes.
TEST(LoadMidi, LengthIsTheTimeOfTheLastEventOfAnyKind) {
  using testing::end_of_track;
  using testing::meta_event;
  struct Case {
    const char* what;
    std::vector<SmfEvent> events;
    double length;
  };
  const Bytes sysex = {0xF0, 0x01, 0xF7};
  const Case cases[] = {
      // 90.5 s at 120 bpm and 480 ticks per quarter.
      {"a note off", {{0, 0, midi_note_on(0, 60, 80)}, {86880, 0, midi_note_off(0, 60)}}, 90.5},
      {"a late meta event",
       {{0, 0, midi_note_on(0, 60, 80)},
        {86880, 0, midi_note_off(0, 60)},
        {96000, 0, meta_event(0x01, {'x'})}},
       100.0},
      {"an end of track after a closing rest",
       {{0, 0, midi_note_on(0, 60, 80)}, {480, 0, midi_note_off(0, 60)}, {2880, 0, end_of_track()}},
       3.0},
      {"a late system exclusive message",
       {{0, 0, midi_note_on(0, 60, 80)}, {480, 0, midi_note_off(0, 60)}, {1920, 0, sysex}},
       2.0},
      {"the latest end of track of all tracks",
       {{0, 0, midi_note_on(0, 60, 80)}, {480, 0, midi_note_off(0, 60)}, {3840, 1, end_of_track()}},
       4.0},
  };
  for (const Case& c : cases) {
    auto song = load_ok(make_smf(c.events));
    EXPECT_DOUBLE_EQ(song->length(), c.length) << c.what;
    EXPECT_EQ(song->events().size(), 2u) << c.what;  // only the messages are played
  }
}

TEST(LoadMidi, FilesWithoutChannelMessagesHaveNoEventsButTheirLength) {
  struct Case {
    const char* what;
    Bytes file;
    double length;
  };
  // A tempo change does not alter its own time: tick 100 is still reached at the default tempo,
  // after 100/960 s.
  const Case cases[] = {
      {"no tracks", header_chunk(1, 0, 480), 0.0},
      {"a tempo change", make_smf({{100, 0, tempo_event(400000)}}), 100.0 / 960.0},
      // 60 bpm from the start: 1200 ticks are 2.5 quarters of a second each.
      {"a tempo change and a late end of track",
       make_smf({{0, 0, tempo_event(1000000)}, {1200, 0, testing::end_of_track()}}), 2.5},
  };
  for (const Case& c : cases) {
    auto song = load_ok(c.file);
    EXPECT_TRUE(song->events().empty()) << c.what;
    EXPECT_DOUBLE_EQ(song->length(), c.length) << c.what;
  }
}

// The second note lies inside the track chunk but behind its end of track. The header announces
// one track, so the chunk and the stray byte that follow are not read as another.
TEST(LoadMidi, IgnoresBytesAfterEndOfTrackAndAfterTheLastTrack) {
  Bytes file = join({one_track(join({{0x00, 0x90, 60, 1}, EOT, {0x00, 0x90, 61, 1}})),
                     chunk("XFIH", {1, 2, 3}), {0x00}});
  EXPECT_EQ(load_ok(file)->events().size(), 1u);
}

// Each cut must give the same message, also one inside the track data. The chunk length therefore
// has to be checked against the bytes left before events are read, or some cuts would be reported
// as bad track data.
TEST(LoadMidi, RefusesEveryTruncationOfAValidFileAsEndingEarly) {
  const Bytes file = make_smf({{0, 0, tempo_event(600000)},
                               {0, 1, midi_note_on(0, 60, 100)},
                               {200, 1, midi_note_off(0, 60)}});
  ASSERT_TRUE(load_midi(file).has_value());
  for (std::size_t n = 0; n < file.size(); ++n) {
    auto song = load_midi(std::span(file).first(n));
    ASSERT_FALSE(song.has_value()) << n;
    EXPECT_EQ(song.error(), "could not read MIDI file: unexpected end of file") << n;
  }
}

// A format-0 file of exactly `size` bytes: one note and a system exclusive message that
// fills the rest.
Bytes file_of_size(std::size_t size) {
  const Bytes note = {0x00, 0x90, 60, 100};
  // The length takes four bytes only for payloads from 2^21 up to 2^28 - 1 bytes, so much smaller
  // sizes would miss the target. At 16 MiB the fixed part is 36 bytes and the payload 16777180.
  const std::size_t fixed = 14 + 8 + note.size() + 2 + 4 + EOT.size();  // 4-byte length
  Bytes sysex = join({{0x00, 0xF0}, vlq(static_cast<std::uint32_t>(size - fixed))});
  sysex.resize(sysex.size() + size - fixed, 0x01);
  Bytes file = join({header_chunk(0, 1, 480), chunk("MTrk", join({note, sysex, EOT}))});
  EXPECT_EQ(file.size(), size);
  return file;
}

// The limit itself is still accepted, and one byte more is refused.
TEST(LoadMidi, RefusesFilesLargerThanSixteenMebibytes) {
  EXPECT_EQ(load_ok(file_of_size(MAX_MIDI_FILE_BYTES))->events().size(), 1u);

  Bytes larger = file_of_size(MAX_MIDI_FILE_BYTES);
  larger.push_back(0);  // bytes after the last track are otherwise ignored
  auto song = load_midi(larger);
  ASSERT_FALSE(song.has_value());
  EXPECT_EQ(song.error(), "could not read MIDI file: file of 16777217 bytes is larger than 16 MiB");
}

TEST(LoadMidi, HoldsNoMoreThanTheEventListWhileReading) {
  // Running-status program changes: two bytes of the file for each event of the song.
  Bytes body = {0x00, 0xC0, 0x01};
  // The remainder keeps each program below 0x80, where a byte would be read as a status.
  for (int i = 0; i < 300000; ++i) body.insert(body.end(), {0x00, std::uint8_t(i % 128)});
  body.insert(body.end(), EOT.begin(), EOT.end());
  const Bytes file = join({header_chunk(0, 1, 480), chunk("MTrk", body)});

  // The file is built before counting starts, so only what the load itself allocates is measured.
  testing::start_counting_allocations();
  auto song = load_midi(file);
  testing::stop_counting_allocations();
  ASSERT_TRUE(song.has_value()) << song.error();
  const std::size_t list = (*song)->events().size() * sizeof(MidiEvent);
  EXPECT_EQ((*song)->events().size(), 300001u);
  // The slack is one sixteenth of the list. A vector grown by doubling would fail, since it holds
  // the old and the new buffer together while it moves, and so would a second copy of the events.
  EXPECT_LE(testing::heap_peak_counted(), list + list / 16);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The description is the error text after the common prefix.
struct BadFile {
  const char* name;
  Bytes bytes;
  std::string description;
};

class LoadMidiRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(LoadMidiRefuses, WithItsDescription) {
  auto song = load_midi(GetParam().bytes);
  ASSERT_FALSE(song.has_value());
  EXPECT_EQ(song.error(), "could not read MIDI file: " + GetParam().description);
}

std::string track1(const std::string& why) { return "bad track data in track 1: " + why; }

const std::string PAST_END = "event runs past the end of the chunk";

// Lengths are chosen to reach past what is there: 0xFFFFFFFF for a track, 0x0FFFFFFF, the largest
// four-byte quantity, for a meta event, and 16 for a sysex with five bytes left. A track longer
// than the file is an unexpected end of file, while an event longer than its chunk is bad track
// data. The set top bit of 0xE728 marks SMPTE time. A tempo must have exactly three bytes and not
// be zero.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, LoadMidiRefuses,
    ::testing::Values(
        BadFile{"Empty", {}, "unexpected end of file"},
        BadFile{"MissingTrack", join({header_chunk(1, 2, 96), chunk("MTrk", EOT)}),
                "unexpected end of file"},
        BadFile{"HugeTrackLength",
                join({header_chunk(0, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}, EOT}),
                "unexpected end of file"},
        BadFile{"NotMThd", join({chunk("RIFF", {0, 0, 0, 0, 0, 0}), chunk("MTrk", EOT)}),
                "expected chunk MThd"},
        BadFile{"NotMTrk", join({header_chunk(1, 1, 96), chunk("XFIH", {}), chunk("MTrk", EOT)}),
                "expected chunk MTrk for track 1"},
        BadFile{"LongHeader", chunk("MThd", {0, 0, 0, 1, 0, 96, 0, 0}),
                "header chunk length 8, expected 6"},
        BadFile{"Format2", join({header_chunk(2, 1, 96), chunk("MTrk", EOT)}),
                "unsupported format 2"},
        BadFile{"Smpte", join({header_chunk(0, 1, 0xE728), chunk("MTrk", EOT)}),
                "unsupported SMPTE time division"},
        BadFile{"ZeroDivision", join({header_chunk(0, 1, 0), chunk("MTrk", EOT)}),
                "division of 0 ticks per quarter note"},
        BadFile{"NoEndOfTrack", one_track({0x00, 0x90, 60, 100}), track1("no end of track")},
        BadFile{"DeltaAtChunkEnd", one_track({0x00, 0x90, 60, 100, 0x10}), track1(PAST_END)},
        BadFile{"DataPastChunkEnd", one_track({0x00, 0x90, 60}), track1(PAST_END)},
        BadFile{"MetaPastChunkEnd", one_track(join({{0x00, 0xFF, 0x01}, vlq(0x0FFFFFFF), EOT})),
                track1(PAST_END)},
        BadFile{"SysexPastChunkEnd", one_track(join({{0x00, 0xF0, 0x10, 0x7E}, EOT})),
                track1(PAST_END)},
        BadFile{"FiveByteDelta", one_track(join({{0x80, 0x80, 0x80, 0x80, 0x00}, EOT})),
                track1("variable-length quantity longer than 4 bytes")},
        BadFile{"NoRunningStatus", one_track(join({{0x00, 60, 100}, EOT})),
                track1("data byte without running status")},
        BadFile{"StatusAsData", one_track(join({{0x00, 0x90, 60, 0x90}, EOT})),
                track1("data byte 0x90 out of range")},
        BadFile{"SystemMessage", one_track(join({{0x00, 0xF1, 0x00}, EOT})),
                track1("unexpected system message 0xF1")},
        BadFile{"BadDataInSecondTrack",
                join({header_chunk(1, 2, 96), chunk("MTrk", EOT), chunk("MTrk", {0x00, 0xC0})}),
                "bad track data in track 2: " + PAST_END},
        BadFile{"ShortTempo", one_track(join({{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, EOT})),
                "unreadable tempo"},
        BadFile{"LongTempo", one_track(join({{0x00, 0xFF, 0x51, 0x04, 0, 0x07, 0xA1, 0x20}, EOT})),
                "unreadable tempo"},
        BadFile{"ZeroTempo", make_smf({{0, 0, tempo_event(0)}}), "unreadable tempo"}),
    [](const ::testing::TestParamInfo<BadFile>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velloran
