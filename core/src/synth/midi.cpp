/*
 * Reads a standard MIDI file into one list of channel messages timed in seconds. Each track is
 * parsed twice, because a tempo change in any track shifts the times in all of them: the first
 * pass checks the data, counts messages and collects tempos, and the second writes the messages
 * using the finished tempo map. The song then merges the tracks by time. The first error ends the
 * reading and comes back as text.
 */
#include <velloran/midi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "midi_messages.h"

namespace velloran {

namespace {

constexpr std::uint32_t DEFAULT_TEMPO = 500000;  // microseconds per quarter: 120 bpm

using Fail = std::unexpected<std::string>;

struct TempoChange {
  std::uint64_t tick;
  std::uint32_t micros_per_quarter;
};

// A cursor over bytes that never reads past their end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  // Callers check left() first.
  std::uint8_t u8() { return bytes_[pos_++]; }
  std::uint8_t peek() const { return bytes_[pos_]; }
  // Big-endian, as MIDI files store numbers: the bytes 01 E0 give 480. Callers make sure that n
  // bytes are left, and n is at most 4.
  std::uint32_t be(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | u8();
    return v;
  }
  // The result is a view into the input, not a copy, and n must not exceed what is left.
  std::span<const std::uint8_t> take(std::size_t n) {
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

struct Chunk {
  std::array<char, 4> type;
  std::span<const std::uint8_t> data;
};

// Checks the 8 bytes of type and length, then the length itself, before taking anything. The last
// argument only completes the message, as in "expected chunk MTrk for track 2".
std::expected<Chunk, std::string> read_chunk(Cursor& file, const char* expected_type,
                                             const std::string& what) {
  if (file.left() < 8) return Fail("unexpected end of file");
  Chunk chunk{};
  auto type = file.take(4);
  std::memcpy(chunk.type.data(), type.data(), 4);
  if (std::memcmp(chunk.type.data(), expected_type, 4) != 0) {
    return Fail(std::string("expected chunk ") + expected_type + what);
  }
  const std::uint32_t length = file.be(4);
  if (length > file.left()) return Fail("unexpected end of file");
  chunk.data = file.take(length);
  return chunk;
}

// Seconds at a tick, from the tempo changes of every track. Lookups of one track come in
// tick order, so each walks the changes once.
class TempoMap {
 public:
  // `changes` in tick order; of changes at one tick the last holds.
  TempoMap(const std::vector<TempoChange>& changes, std::uint32_t division)
      : micros_per_tick_unit_(1e6 * division) {
    segments_.reserve(changes.size() + 1);
    // The default tempo holds from tick 0 until the first change, and gives the loop a segment to
    // measure from.
    segments_.push_back({0, 0.0, DEFAULT_TEMPO});
    for (const TempoChange& c : changes) {
      // A segment's start time comes from the segment before it. At 480 ticks per quarter, a
      // change to 250000 at tick 960 starts at 960 * 500000 / 480000000 = 1.0 s, and tick 1440
      // then falls at 1.25 s.
      segments_.push_back(
          {c.tick, seconds_in(segments_.back(), c.tick), double(c.micros_per_quarter)});
    }
  }

  // Starts the walk again from tick 0, for the next track.
  void rewind() { segment_ = 0; }

  // A change counts from its own tick on. The walk only goes forward, so a tick before the current
  // segment needs a rewind first; otherwise the unsigned subtraction would wrap.
  double seconds(std::uint64_t tick) {
    while (segment_ + 1 < segments_.size() && segments_[segment_ + 1].tick <= tick) ++segment_;
    return seconds_in(segments_[segment_], tick);
  }

 private:
  struct Segment {
    std::uint64_t tick;
    double seconds;
    double micros;
  };

  double seconds_in(const Segment& s, std::uint64_t tick) const {
    return s.seconds + static_cast<double>(tick - s.tick) * s.micros / micros_per_tick_unit_;
  }

  double micros_per_tick_unit_;
  std::vector<Segment> segments_;
  std::size_t segment_ = 0;
};

// Reads one track chunk's events up to its end of track. The first pass over a file
// counts the channel messages and gathers the tempo changes; the second, once the tempo
// map is known, writes each message with its time into a list sized by the first.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> data, unsigned number)
      : in_(data), number_(number) {}

  // This call or the next one chooses the pass. The targets of the other stay null, and the parser
  // skips whatever is null. What is passed in must outlive the read.
  void count_into(std::size_t& messages, std::vector<TempoChange>& tempos) {
    counted_ = &messages;
    tempos_ = &tempos;
  }
  void write_into(std::vector<MidiEvent>& events, TempoMap& tempo_map) {
    events_ = &events;
    tempo_map_ = &tempo_map;
  }

  // The tick of the end of track.
  std::expected<std::uint64_t, std::string> read() {
    // Ticks cannot overflow: each delta is below 2^28 and takes at least one byte.
    std::uint64_t tick = 0;
    while (!in_.at_end()) {
      auto delta = vlq();
      if (!delta) return Fail(delta.error());
      tick += *delta;
      auto done = event(tick);
      if (!done) return Fail(done.error());
      // Bytes after the end-of-track event are ignored.
      if (*done) return tick;
    }
    return bad("no end of track");
  }

 private:
  Fail bad(const std::string& why) const {
    return Fail("bad track data in track " + std::to_string(number_) + ": " + why);
  }
  Fail past_end() const { return bad("event runs past the end of the chunk"); }

  std::expected<std::uint32_t, std::string> vlq() {
    // Seven bits per byte, highest first, with the top bit set on all but the last: 83 60 gives 3
    // * 128 + 96 = 480.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (in_.at_end()) return past_end();
      const std::uint8_t b = in_.u8();
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    return bad("variable-length quantity longer than 4 bytes");
  }

  std::expected<std::span<const std::uint8_t>, std::string> sized_data() {
    auto length = vlq();
    if (!length) return Fail(length.error());
    if (*length > in_.left()) return past_end();
    return in_.take(*length);
  }

  // Reads the event after a delta time; true once it was the end of track.
  std::expected<bool, std::string> event(std::uint64_t tick) {
    // The chunk may end right after a delta time.
    if (in_.at_end()) return past_end();
    // Only peeked at, because a byte below 0x80 is already the first data byte of a message that
    // reuses the last status, and it must stay for the channel message code to read.
    std::uint8_t status = in_.peek();
    if (status < 0x80) {
      if (running_status_ == 0) return bad("data byte without running status");
      status = running_status_;
    } else {
      in_.u8();
    }
    if (status < 0xF0) return channel_message(tick, status);
    if (status == 0xFF) return meta(tick);
    if (status == 0xF0 || status == 0xF7) {
      // System exclusive data is stepped over by its length and leaves no event.
      auto data = sized_data();
      if (!data) return Fail(data.error());
      return false;
    }
    return bad("unexpected system message " + hex(status));
  }

  std::expected<bool, std::string> channel_message(std::uint64_t tick, std::uint8_t status) {
    const std::uint8_t command = status & 0xF0;
    const bool one_data_byte =
        command == midi::PROGRAM_CHANGE || command == midi::CHANNEL_PRESSURE;
    const std::size_t count = one_data_byte ? 1 : 2;
    if (in_.left() < count) return past_end();
    std::uint8_t data[2] = {0, 0};
    for (std::size_t i = 0; i < count; ++i) {
      data[i] = in_.u8();
      if (data[i] >= 0x80) return bad("data byte " + hex(data[i]) + " out of range");
    }
    // Only channel statuses, 0x80 to 0xEF, reach this line, so 0 can stand for no status yet.
    running_status_ = status;
    if (counted_ != nullptr) ++*counted_;
    if (events_ != nullptr) {
      events_->push_back({tempo_map_->seconds(tick), status, data[0], data[1]});
    }
    return false;
  }

  std::expected<bool, std::string> meta(std::uint64_t tick) {
    if (in_.at_end()) return past_end();
    const std::uint8_t type = in_.u8();
    // The data is taken before the type is looked at, so unknown meta events are skipped whole.
    auto data = sized_data();
    if (!data) return Fail(data.error());
    if (type == 0x2F) return true;
    if (type == 0x51) {
      if (data->size() != 3) return Fail("unreadable tempo");
      // Three bytes, highest first: 07 A1 20 is 500000 microseconds per quarter.
      const std::uint32_t micros = std::uint32_t((*data)[0]) << 16 |
                                   std::uint32_t((*data)[1]) << 8 | (*data)[2];
      if (micros == 0) return Fail("unreadable tempo");
      if (tempos_ != nullptr) tempos_->push_back({tick, micros});
    }
    return false;
  }

  static std::string hex(std::uint8_t b) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return std::string("0x") + DIGITS[b >> 4] + DIGITS[b & 0x0F];
  }

  Cursor in_;
  unsigned number_;
  // Meta and sysex events leave it alone: some writers rely on that.
  std::uint8_t running_status_ = 0;
  std::size_t* counted_ = nullptr;
  std::vector<TempoChange>* tempos_ = nullptr;
  std::vector<MidiEvent>* events_ = nullptr;
  TempoMap* tempo_map_ = nullptr;
};

struct Header {
  std::uint32_t tracks;
  std::uint32_t division;
};

std::expected<Header, std::string> read_header(Cursor& file) {
  auto header = read_chunk(file, "MThd", "");
  if (!header) return Fail(header.error());
  if (header->data.size() != 6) {
    return Fail("header chunk length " + std::to_string(header->data.size()) +
                ", expected 6");
  }
  Cursor fields(header->data);
  const std::uint32_t format = fields.be(2);
  const std::uint32_t tracks = fields.be(2);
  const std::uint32_t division = fields.be(2);
  // Formats 0 and 1 share one timeline across their tracks. The tracks of format 2 are independent
  // sequences, which this merging would mix up.
  if (format > 1) return Fail("unsupported format " + std::to_string(format));
  if (division & 0x8000) return Fail("unsupported SMPTE time division");
  // The tempo map divides by this value.
  if (division == 0) return Fail("division of 0 ticks per quarter note");
  return Header{tracks, division};
}

std::expected<std::shared_ptr<const MidiSong>, std::string> read_file(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() > MAX_MIDI_FILE_BYTES) {
    return Fail("file of " + std::to_string(bytes.size()) + " bytes is larger than 16 MiB");
  }
  Cursor file(bytes);
  auto header = read_header(file);
  if (!header) return Fail(header.error());

  std::vector<std::span<const std::uint8_t>> tracks;
  // The count comes from a 2-byte field, so a false header can reserve no more than 65535 entries.
  tracks.reserve(header->tracks);
  std::size_t messages = 0;
  std::vector<TempoChange> tempos;
  std::uint64_t end_tick = 0;
  for (std::uint32_t i = 1; i <= header->tracks; ++i) {
    auto chunk = read_chunk(file, "MTrk", " for track " + std::to_string(i));
    if (!chunk) return Fail(chunk.error());
    TrackReader reader(chunk->data, i);
    reader.count_into(messages, tempos);
    auto end = reader.read();
    if (!end) return Fail(end.error());
    // The song lasts until its latest end of track, so silence after the last note counts.
    end_tick = std::max(end_tick, *end);
    tracks.push_back(chunk->data);
  }
  auto by_tick = [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; };
  // Tempos were gathered track by track. A stable sort keeps that order within a tick, so the
  // change read last is the one the map applies.
  std::stable_sort(tempos.begin(), tempos.end(), by_tick);
  TempoMap tempo_map(tempos, header->division);

  std::vector<MidiEvent> events;
  events.reserve(messages);
  for (std::uint32_t i = 0; i < tracks.size(); ++i) {
    // A new reader starts the same bytes again with no running status. Its number is one higher
    // than the index, to match the first pass.
    TrackReader reader(tracks[i], i + 1);
    reader.write_into(events, tempo_map);
    // The map still stands where the previous track left it.
    tempo_map.rewind();
    auto end = reader.read();
    if (!end) return Fail(end.error());
  }
  tempo_map.rewind();
  const double length = tempo_map.seconds(end_tick);
  // Tracks were appended in order, so the song's stable sort keeps track then file order.
  return std::make_shared<const MidiSong>(std::move(events), length);
}

}  // namespace

MidiSong::MidiSong(std::vector<MidiEvent> events, double length)
    : events_(std::move(events)), length_(length) {
  auto by_time = [](const MidiEvent& a, const MidiEvent& b) { return a.time < b.time; };
  // A list already in order is left as it is. Otherwise a stable sort keeps messages with equal
  // times in the order they came.
  if (!std::is_sorted(events_.begin(), events_.end(), by_time)) {
    std::stable_sort(events_.begin(), events_.end(), by_time);
  }
  // The length is raised if needed so that no event lies beyond it.
  if (!events_.empty()) length_ = std::max(length_, events_.back().time);
}

std::expected<std::shared_ptr<const MidiSong>, std::string> load_midi(
    std::span<const std::uint8_t> bytes) {
  auto song = read_file(bytes);
  if (!song) return Fail("could not read MIDI file: " + song.error());
  return song;
}

}  // namespace velloran
