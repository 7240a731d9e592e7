#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <velloran/synth.h>

namespace velloran {

// Accompaniment style; the order indexes every per-style table.
enum class Style : std::uint8_t { Classical, Waltz, Jazz, Orchestral, Epic, Ambient, Lofi, Acoustic };

inline constexpr std::size_t STYLE_COUNT = 8;

std::string_view style_name(Style style);
std::optional<Style> style_from_name(std::string_view name);

struct StyleInfo {
  Style id;
  std::string_view name;
  std::string_view description;
};

extern const std::array<StyleInfo, STYLE_COUNT> STYLES;

// Intervals in table order; the jazz bass picks them by position.
enum class ChordQuality : std::uint8_t { Major, Minor, Major7, Minor7, Dominant7 };

std::span<const std::int32_t> intervals(ChordQuality quality);

struct Chord {
  std::int32_t root;  // pitch class, semitones above C
  ChordQuality quality;
};

// One instrument of a style's band. MIDI numbers are ints here, as Synth takes them.
struct ChannelSetup {
  int channel;
  int program;  // 0-based General MIDI program
  int volume;   // controller 7
  int pan;      // controller 10
  int reverb;   // controller 91
};

// The constant description of one style.
struct StyleTable {
  double tempo;  // beats per minute
  std::uint64_t ticks_per_bar;
  std::uint32_t beats_per_bar;
  float gain;                              // loudness factor the engine applies
  std::optional<int> drum_kit;             // program on the percussion channel
  std::span<const ChannelSetup> band;      // in programming order
  std::span<const Chord> progression;      // one chord per bar, repeating
};

extern const std::array<StyleTable, STYLE_COUNT> STYLE_TABLES;

inline const StyleTable& style_table(Style style) {
  return STYLE_TABLES[static_cast<std::size_t>(style)];
}

// The presets the style's band and drum kit play.
std::vector<PresetId> style_presets(Style style);

// The 3 or 4 notes of a voiced chord, ascending; fixed capacity so that patterns never
// allocate.
struct ChordTones {
  std::array<std::int32_t, 4> notes{};
  std::size_t count = 0;

  std::size_t size() const { return count; }
  std::int32_t operator[](std::size_t i) const { return notes[i]; }
  const std::int32_t* begin() const { return notes.data(); }
  const std::int32_t* end() const { return notes.data() + count; }
  bool operator==(const ChordTones&) const = default;
};

// A note-off the accompaniment still owes the synthesizer.
struct PendingOff {
  std::uint64_t tick;
  int channel;
  int note;
  bool operator==(const PendingOff&) const = default;
};

class Step;

// The running accompaniment of one style: a tick clock that sends the style's pattern
// to the backing synthesizer. 12 ticks per beat, one chord per bar.
class Backing {
 public:
  // Resets and programs the synthesizer for the style's band. Engine mutex held;
  // allocates the room of its pending note-offs.
  Backing(Style style, std::uint32_t sample_rate, Synth& synth);

  // Advances the clock by the frames of one rendered block and plays every tick that
  // falls due in them, before the synthesizer renders that block. The audio thread,
  // engine mutex held; never allocates: the room is sized for the most offs it can owe.
  void advance(std::uint64_t frames, Synth& synth);

  // The chord's tones, each placed at the lowest note at or above `centre` with its
  // pitch class, sorted ascending.
  static ChordTones chord_tones(Chord chord, std::int32_t centre);

  // Sounds a note with a humanised velocity (releasing it first if this Backing still
  // holds it on that channel) and schedules its off `ticks` later. Notes outside 0..127
  // are skipped without drawing.
  void play_note(Synth& synth, int channel, int note, int velocity, std::uint64_t ticks);

  // A drum hit on the percussion channel: velocity base .. base + 8, off 2 ticks later.
  void hit(Synth& synth, int note, int base);

  Style style() const { return style_; }
  float gain() const { return gain_; }
  std::uint64_t ticks_per_bar() const { return ticks_per_bar_; }
  double samples_per_tick() const { return samples_per_tick_; }
  double until_tick() const { return until_tick_; }
  std::uint64_t tick() const { return tick_; }
  std::span<const PendingOff> pending_offs() const { return pending_offs_; }

 private:
  friend class Step;

  // One step of the Backing's xorshift generator.
  std::uint32_t draw();
  void release_due_offs(Synth& synth);

  Style style_;
  std::span<const Chord> progression_;
  std::uint64_t ticks_per_bar_;
  float gain_;
  double samples_per_tick_;
  double until_tick_ = 0.0;
  std::uint64_t tick_ = 0;
  std::uint32_t rng_ = 0x9E3779B9u;
  std::uint32_t comp_pattern_ = 0;  // jazz comping pattern of the current bar
  std::vector<PendingOff> pending_offs_;
};

}  // namespace velloran
