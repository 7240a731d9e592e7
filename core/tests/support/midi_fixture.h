#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velloran::testing {

using Bytes = std::vector<std::uint8_t>;

// One event of a fixture file: its absolute tick, its track and its bytes without the
// delta time (status and data bytes, or 0xFF type length data).
struct SmfEvent {
  std::uint32_t tick;
  std::uint16_t track;
  Bytes bytes;
};

struct SmfOptions {
  std::uint16_t format = 1;
  std::uint16_t division = 480;  // ticks per quarter note
  int tracks = -1;               // -1: one past the highest track used, at least 1
};

// A Standard MIDI File: the header and one "MTrk" per track, holding its events in tick
// order (equal ticks keep their listed order) and an end of track at its last tick.
// At the default 480 ticks and 120 bpm, 960 ticks are one second.
Bytes make_smf(const std::vector<SmfEvent>& events, SmfOptions options = {});

// Event bytes.
Bytes midi_note_on(int channel, int key, int velocity);
Bytes midi_note_off(int channel, int key);
Bytes midi_program(int channel, int program);
Bytes midi_cc(int channel, int controller, int value);
Bytes meta_event(std::uint8_t type, const Bytes& data);
Bytes tempo_event(std::uint32_t micros_per_quarter);
Bytes end_of_track();

// Raw pieces, for files that break the rules.
Bytes vlq(std::uint32_t value);
Bytes chunk(std::string_view type, const Bytes& data);
Bytes header_chunk(std::uint16_t format, std::uint16_t tracks, std::uint16_t division);
Bytes join(std::initializer_list<Bytes> parts);

}  // namespace velloran::testing
