#pragma once

// The numbers of MIDI channel messages, as the engine, the accompaniment, the song
// player and the synthesizer speak them.

namespace velloran::midi {

// Commands: the upper nibble of a status byte.
inline constexpr int NOTE_OFF = 0x80;
inline constexpr int NOTE_ON = 0x90;
inline constexpr int KEY_PRESSURE = 0xA0;
inline constexpr int CONTROL_CHANGE = 0xB0;
inline constexpr int PROGRAM_CHANGE = 0xC0;
inline constexpr int CHANNEL_PRESSURE = 0xD0;
inline constexpr int PITCH_BEND = 0xE0;

// Controllers.
inline constexpr int BANK_SELECT = 0;
inline constexpr int VOLUME = 7;
inline constexpr int PAN = 10;
inline constexpr int REVERB_SEND = 91;

// The General MIDI percussion channel, counted from 0.
inline constexpr int DRUM_CHANNEL = 9;

// Whether a channel message ends a note: a note-off, or a note-on of velocity 0.
constexpr bool ends_note(int command, int velocity) {
  return command == NOTE_OFF || (command == NOTE_ON && velocity == 0);
}

}  // namespace velloran::midi
