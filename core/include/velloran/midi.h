#pragma once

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
  explicit MidiSong(std::vector<MidiEvent> events);
  std::span<const MidiEvent> events() const { return events_; }
  // The time of the last channel message in seconds, 0 for a song without events.
  // Meta events after it (such as a late end of track) make no sound and do not count.
  double length() const;

 private:
  std::vector<MidiEvent> events_;
};

// Reads a Standard MIDI File of format 0 or 1 with a division in ticks per quarter note.
// The tracks are merged into one list (equal times keep track order, then file order);
// tempo changes of any track apply to all, 120 bpm until the first one. Only channel
// messages are kept; other meta events and system exclusive messages are skipped.
// A header that declares no tracks gives a song without events (length 0). Every chunk
// where a track is expected must be an "MTrk"; bytes after the last track are ignored.
// Errors are "could not read MIDI file: " followed by a description of the fault.
std::expected<std::shared_ptr<const MidiSong>, std::string> load_midi(
    std::span<const std::uint8_t> bytes);

}  // namespace velloran
