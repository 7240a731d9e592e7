#pragma once

// The promises of a song the MIDI reader accepted, which the sequencer relies on.

#include <velloran/midi.h>

#include <cmath>

#include "fuzz_check.h"

namespace velloran::fuzz {

inline void check_song(const MidiSong& song) {
  double last = 0.0;
  for (const MidiEvent& e : song.events()) {
    check(std::isfinite(e.time) && e.time >= last, "events in time order from 0");
    last = e.time;
    check(e.status >= 0x80 && e.status < 0xF0, "only channel messages");
    check(e.data1 < 0x80 && e.data2 < 0x80, "data bytes below 0x80");
    const int command = e.status & 0xF0;
    check((command != 0xC0 && command != 0xD0) || e.data2 == 0,
          "one-data-byte messages with a second byte of 0");
  }
  check(std::isfinite(song.length()) && song.length() >= last,
        "a length no shorter than the last event");
}

}  // namespace velloran::fuzz
