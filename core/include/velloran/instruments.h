#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velloran {

// One preset for the typed keys: a General MIDI sound and how typed notes use it.
struct Instrument {
  std::string_view id;
  std::string_view name;
  std::string_view group;
  std::uint8_t bank;      // bank-select controller value, sent before the program change
  std::uint8_t program;   // 0-based MIDI program
  std::int8_t octave;     // octaves added to every typed note
  std::uint8_t velocity;  // base velocity before humanising
  std::uint32_t min_ms;   // shortest time a typed note sounds, from its key-down
  std::uint8_t reverb;    // reverb-send controller value

  // Loudness factor that evens the presets out.
  float gain() const;
};

// All presets in display order; the first, "piano", is the default.
extern const std::array<Instrument, 53> INSTRUMENTS;

// The preset whose id is exactly `id`, or nullptr.
const Instrument* find_instrument(std::string_view id);

}  // namespace velloran
