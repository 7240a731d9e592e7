#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <velloran/synth.h>

namespace velloran {

// Accompaniment style; the order indexes every per-style table.
enum class Style : std::uint8_t { Classical, Waltz, Jazz, Orchestral, Epic, Ambient, Lofi, Acoustic };

std::string_view style_name(Style style);
std::optional<Style> style_from_name(std::string_view name);

struct StyleInfo {
  Style id;
  std::string_view name;
  std::string_view description;
};

extern const std::array<StyleInfo, 8> STYLES;

enum class ChordQuality { Major, Minor, Major7, Minor7, Dominant7 };

struct Chord {
  std::int32_t root;
  ChordQuality quality;
};

// The running accompaniment of one style: a tick clock that sends the style's pattern
// to the backing synthesizer.
class Backing {
 public:
  // Programs the synthesizer for the style's band.
  Backing(Style style, std::uint32_t sample_rate, Synth& synth);

  // Advances the clock by the frames of one rendered block, sending what is due.
  void advance(std::uint64_t frames, Synth& synth);

  void play_note(Synth& synth, std::int32_t channel, std::int32_t note, std::int32_t velocity,
                 std::uint64_t ticks);

  Style style() const { return style_; }
  float gain() const;

 private:
  Style style_;
};

}  // namespace velloran
