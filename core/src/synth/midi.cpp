#include <velloran/midi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "midi_messages.h"

namespace velloran {

namespace {

constexpr std::uint32_t DEFAULT_TEMPO = 500000;  // microseconds per quarter: 120 bpm
constexpr std::uint32_t MAX_VLQ = 0x0FFFFFFF;

using Fail = std::unexpected<std::string>;

struct TickEvent {
  std::uint64_t tick;
  std::uint8_t status, data1, data2;
};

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
  std::uint32_t be(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | u8();
    return v;
  }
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

// Reads one track chunk's events up to its end of track.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> data, unsigned number,
              std::vector<TickEvent>& events, std::vector<TempoChange>& tempos)
      : in_(data), number_(number), events_(events), tempos_(tempos) {}

  std::expected<void, std::string> read() {
    // Ticks cannot overflow: each delta is below 2^28 and takes at least one byte.
    std::uint64_t tick = 0;
    while (!in_.at_end()) {
      auto delta = vlq();
      if (!delta) return Fail(delta.error());
      tick += *delta;
      auto done = event(tick);
      if (!done) return Fail(done.error());
      if (*done) return {};
    }
    return bad("no end of track");
  }

 private:
  Fail bad(const std::string& why) const {
    return Fail("bad track data in track " + std::to_string(number_) + ": " + why);
  }
  Fail past_end() const { return bad("event runs past the end of the chunk"); }

  std::expected<std::uint32_t, std::string> vlq() {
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
    if (in_.at_end()) return past_end();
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
    running_status_ = status;
    events_.push_back({tick, status, data[0], data[1]});
    return false;
  }

  std::expected<bool, std::string> meta(std::uint64_t tick) {
    if (in_.at_end()) return past_end();
    const std::uint8_t type = in_.u8();
    auto data = sized_data();
    if (!data) return Fail(data.error());
    if (type == 0x2F) return true;
    if (type == 0x51) {
      if (data->size() != 3) return Fail("unreadable tempo");
      const std::uint32_t micros = ((*data)[0] << 16) | ((*data)[1] << 8) | (*data)[2];
      if (micros == 0) return Fail("unreadable tempo");
      tempos_.push_back({tick, micros});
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
  std::vector<TickEvent>& events_;
  std::vector<TempoChange>& tempos_;
  std::uint8_t running_status_ = 0;
};

// Seconds of every event from the tempo map; both lists are in tick order.
std::vector<MidiEvent> to_seconds(const std::vector<TickEvent>& events,
                                  const std::vector<TempoChange>& tempos,
                                  std::uint32_t division) {
  std::vector<MidiEvent> out;
  out.reserve(events.size());
  std::uint64_t segment_tick = 0;
  double segment_seconds = 0.0;
  double micros = DEFAULT_TEMPO;
  const double micros_per_tick_unit = 1e6 * division;
  auto seconds_at = [&](std::uint64_t tick) {
    return segment_seconds +
           static_cast<double>(tick - segment_tick) * micros / micros_per_tick_unit;
  };
  std::size_t next_tempo = 0;
  for (const TickEvent& e : events) {
    while (next_tempo < tempos.size() && tempos[next_tempo].tick <= e.tick) {
      segment_seconds = seconds_at(tempos[next_tempo].tick);
      segment_tick = tempos[next_tempo].tick;
      micros = tempos[next_tempo].micros_per_quarter;
      ++next_tempo;
    }
    out.push_back({seconds_at(e.tick), e.status, e.data1, e.data2});
  }
  return out;
}

std::expected<std::shared_ptr<const MidiSong>, std::string> read_file(
    std::span<const std::uint8_t> bytes) {
  Cursor file(bytes);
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
  if (format > 1) return Fail("unsupported format " + std::to_string(format));
  if (division & 0x8000) return Fail("unsupported SMPTE time division");
  if (division == 0) return Fail("division of 0 ticks per quarter note");

  std::vector<TickEvent> events;
  std::vector<TempoChange> tempos;
  for (std::uint32_t i = 1; i <= tracks; ++i) {
    auto chunk = read_chunk(file, "MTrk", " for track " + std::to_string(i));
    if (!chunk) return Fail(chunk.error());
    auto read = TrackReader(chunk->data, i, events, tempos).read();
    if (!read) return Fail(read.error());
  }
  // Tracks were appended in order, so a stable sort keeps track then file order.
  auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(events.begin(), events.end(), by_tick);
  std::stable_sort(tempos.begin(), tempos.end(), by_tick);
  return std::make_shared<const MidiSong>(to_seconds(events, tempos, division));
}

}  // namespace

MidiSong::MidiSong(std::vector<MidiEvent> events) : events_(std::move(events)) {
  auto by_time = [](const MidiEvent& a, const MidiEvent& b) { return a.time < b.time; };
  if (!std::is_sorted(events_.begin(), events_.end(), by_time)) {
    std::stable_sort(events_.begin(), events_.end(), by_time);
  }
}

double MidiSong::length() const { return events_.empty() ? 0.0 : events_.back().time; }

std::expected<std::shared_ptr<const MidiSong>, std::string> load_midi(
    std::span<const std::uint8_t> bytes) {
  auto song = read_file(bytes);
  if (!song) return Fail("could not read MIDI file: " + song.error());
  return song;
}

}  // namespace velloran
