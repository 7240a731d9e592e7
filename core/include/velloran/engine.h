#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velloran/backing.h>
#include <velloran/instruments.h>
#include <velloran/keys.h>
#include <velloran/layout.h>
#include <velloran/midi.h>
#include <velloran/sequencer.h>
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

// The background piece as the engine plays it.
struct CurrentPiece {
  std::string id;
  std::shared_ptr<const MidiSong> midi;
  double length;  // seconds to the last event
  float gain;     // 0.1 to 6.0
  bool finished;
};

// The music engine. No lock of its own: callers hold the engine mutex, on any thread,
// for every call.
class Engine {
 public:
  Engine(std::shared_ptr<const SoundBank> soundfont, std::uint32_t sample_rate);
  // Builds its synthesizers with `make_synth` (tests pass a recording factory).
  Engine(SynthFactory make_synth, std::uint32_t sample_rate);

  // The listener's key path, engine mutex held; never allocates.
  std::optional<NoteOn> key_down(Key key);
  // The listener's key path (and render, for stuck keys), engine mutex held; never allocates.
  void key_up(Key key);
  // Engine mutex held; never allocates.
  std::optional<std::uint8_t> key_note(Key key) const;
  // The device thread, engine mutex held; never allocates.
  bool is_idle() const;
  // Engine mutex held; never allocates.
  void all_notes_off();

  // Settings, from the program's commands with the engine mutex held; they never
  // allocate, except set_sample_rate, which rebuilds the synthesizers, and status.
  void set_enabled(bool enabled);
  bool enabled() const;
  bool set_instrument(std::string_view id);
  void set_layout(Layout layout);
  void set_follow_typing(bool follow);
  void set_transpose(std::int32_t semitones);
  void set_key_volume(float volume);
  void set_backing_volume(float volume);
  // The device thread, engine mutex held, before it opens a stream at that rate; allocates.
  void set_sample_rate(std::uint32_t sample_rate);
  // Engine mutex held; allocates the strings it returns.
  EngineStatus status() const;

  // The host's audio thread, engine mutex held; never allocates.
  void render(std::span<float> left, std::span<float> right);
  // Engine mutex held; allocates (the accompaniment's room).
  void set_backing(std::optional<Style> style);
  // Engine mutex held; allocates (the piece's name).
  void play_piece(std::string_view id, std::shared_ptr<const MidiSong> song, float gain);

 private:
  struct HeldKey {
    bool held = false;
    std::uint64_t down = 0;
    std::uint8_t note = 0;
  };
  struct PendingOff {
    std::uint64_t frame;
    std::uint8_t note;
  };

  void build_synths();
  void program_instrument();
  std::optional<std::uint8_t> fold(Key key) const;
  std::uint64_t seconds(std::uint64_t s) const { return s * sample_rate_; }
  bool background_present() const;
  std::uint64_t since_last_key(std::uint64_t t) const;
  void clear_keys();
  void drop_piece();

  // Steps of one rendered block.
  void send_due_offs(std::uint64_t t);
  void release_stuck_keys(std::uint64_t t);
  // Fades and renders the background for one block; true when it added anything.
  bool render_background(std::uint64_t t, float* left, float* right, std::size_t frames);
  // Renders one block of `source` and adds it, times gain, into left and right.
  template <class Source>
  void mix(Source& source, float gain, float* left, float* right, std::size_t frames);
  void limit(std::span<float> left, std::span<float> right);

  SynthFactory make_synth_;
  std::unique_ptr<Synth> keys_synth_;
  std::unique_ptr<Synth> backing_synth_;
  std::unique_ptr<Sequencer> piece_player_;
  // Whether a background synthesizer may still sound; a silent one is not rendered.
  bool backing_synth_live_ = false;
  bool piece_synth_live_ = false;
  // One block of one synthesizer, before it is mixed in.
  std::vector<float> scratch_left_;
  std::vector<float> scratch_right_;

  std::optional<Backing> backing_;
  std::optional<CurrentPiece> piece_;
  const Instrument* instrument_;
  float instrument_gain_;

  std::array<HeldKey, KEY_COUNT> held_keys_{};
  std::size_t held_count_ = 0;
  std::array<std::uint8_t, 128> note_holds_{};
  std::vector<PendingOff> pending_offs_;

  std::uint64_t now_ = 0;
  std::uint64_t last_key_time_ = 0;
  std::uint64_t keys_until_ = 0;
  std::uint64_t tail_until_ = 0;
  std::uint32_t sample_rate_;
  std::int32_t transpose_ = 0;
  float key_volume_ = 0.8f;
  float backing_volume_ = 0.45f;
  float fade_ = 0.0f;
  float background_gain_ = 1.0f;
  std::uint32_t rng_ = 0x2545F491;
  float level_ = 0.0f;
  bool enabled_ = true;
  Layout layout_ = Layout::Melodic;
  bool follow_typing_ = true;
};

}  // namespace velloran
