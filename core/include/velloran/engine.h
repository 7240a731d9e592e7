#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velloran/backing.h>
#include <velloran/keys.h>
#include <velloran/layout.h>
#include <velloran/midi.h>
#include <velloran/soundbank.h>
#include <velloran/synth.h>

namespace velloran {

struct NoteOn {
  std::uint8_t note;
  std::uint8_t velocity;
};

struct EngineStatus {
  bool enabled;
  std::string instrument;
  Layout layout;
  std::int32_t transpose;
  float key_volume;
  float backing_volume;
  bool follow_typing;
  std::optional<Style> backing_style;
  std::optional<std::string> piece;
  double piece_position;
  double piece_length;
  bool piece_finished;
  bool background_waiting;
  std::uint64_t held_notes;
  std::uint32_t sample_rate;
  float level;
};

// The music engine. No lock of its own: callers hold the engine mutex.
class Engine {
 public:
  Engine(std::shared_ptr<const SoundBank> soundfont, std::uint32_t sample_rate);
  // Builds its synthesizers with `make_synth` (tests pass a recording factory).
  Engine(SynthFactory make_synth, std::uint32_t sample_rate);

  std::optional<NoteOn> key_down(Key key);
  void key_up(Key key);
  std::optional<std::uint8_t> key_note(Key key) const;
  bool is_idle() const;
  void all_notes_off();

  void set_enabled(bool enabled);
  bool enabled() const;
  bool set_instrument(std::string_view id);
  void set_layout(Layout layout);
  void set_follow_typing(bool follow);
  void set_transpose(std::int32_t semitones);
  void set_key_volume(float volume);
  void set_backing_volume(float volume);
  void set_sample_rate(std::uint32_t sample_rate);
  EngineStatus status() const;

  void render(std::span<float> left, std::span<float> right);
  void set_backing(std::optional<Style> style);
  void play_piece(std::string_view id, std::shared_ptr<const MidiSong> song, float gain);
};

}  // namespace velloran
