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
  std::uint8_t data2;
};

// A parsed Standard MIDI File: the channel messages of all its tracks in time order.
class MidiSong {
 public:
  explicit MidiSong(std::vector<MidiEvent> events);
  std::span<const MidiEvent> events() const { return events_; }
  // The time of the last event, in seconds.
  double length() const;

 private:
  std::vector<MidiEvent> events_;
};

// "could not read MIDI file: " followed by a description of the fault.
std::expected<std::shared_ptr<const MidiSong>, std::string> load_midi(
    std::span<const std::uint8_t> bytes);

}  // namespace velloran
