#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velloran {

// One channel message of a song, at its time in seconds from the start.
struct MidiEvent {
  double time;
  std::uint8_t status;  // command (upper nibble) and channel (lower nibble)
  std::uint8_t data1;
  std::uint8_t data2;   // 0 for the one-data-byte commands 0xC0 and 0xD0
};

// A parsed Standard MIDI File: the channel messages of all its tracks in time order.
class MidiSong {
 public:
  // Puts the events in time order; events of equal time keep their given order.
  // `length` is the time of the song's last event of any kind, such as an end of track
  // after a closing rest; it is never taken as less than the last message's time.
  explicit MidiSong(std::vector<MidiEvent> events, double length = 0.0);
  std::span<const MidiEvent> events() const { return events_; }
  // Seconds to the song's last event of any kind; 0 for a song without events.
  double length() const { return length_; }

 private:
  std::vector<MidiEvent> events_;
  double length_;
};

// No piece comes near this; a damaged or replaced file above it is refused before it is
// parsed, as the event list of such a file could take a good part of the memory.
inline constexpr std::size_t MAX_MIDI_FILE_BYTES = std::size_t{16} << 20;  // 16 MiB

// Reads a Standard MIDI File of format 0 or 1 with a division in ticks per quarter note.
// The tracks are merged into one list (equal times keep track order, then file order);
// tempo changes of any track apply to all, 120 bpm until the first one. Only channel
// messages are kept; other meta events and system exclusive messages are skipped, but
// the song lasts until the last event of any kind, the latest end of track. A header that
// declares no tracks gives a song without events (length 0). Every chunk where a track is
// expected must be an "MTrk"; bytes after the last track are ignored. Files larger than
// MAX_MIDI_FILE_BYTES are refused.
// Errors are "could not read MIDI file: " followed by a description of the fault.
std::expected<std::shared_ptr<const MidiSong>, std::string> load_midi(
    std::span<const std::uint8_t> bytes);

}  // namespace velloran
