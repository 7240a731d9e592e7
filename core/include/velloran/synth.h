#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace velloran {

class SoundBank;

// A preset as a channel selects it: the bank-select value (the percussion channel's kits
// are in PERCUSSION_BANK) and the 0-based program.
inline constexpr int PERCUSSION_BANK = 128;
struct PresetId {
  int bank;
  int program;
  bool operator==(const PresetId&) const = default;
};

// Frames a synthesizer renders at a time (FluidSynth's own block). The engine, the
// accompaniment and the song player move on block by block.
inline constexpr std::size_t BLOCK_FRAMES = 64;

// A 16-channel SoundFont synthesizer as the engine and the accompaniment drive it.
// Channel 9 is the percussion channel; its program selects a drum kit. One thread at a
// time (the engine mutex held); render never allocates.
class Synth {
 public:
  virtual ~Synth() = default;
  // A raw channel message: command is the status byte's upper nibble (0x80..0xE0).
  virtual void channel_message(int channel, int command, int data1, int data2) = 0;
  virtual void note_on(int channel, int key, int velocity) = 0;
  // Every voice of that channel and key still playing enters its release.
  virtual void note_off(int channel, int key) = 0;
  // Every voice still playing enters its release.
  virtual void release_all() = 0;
  // Every voice stops at once and every channel returns to its initial state.
  virtual void reset() = 0;
  // Makes sure that selecting these presets later, on the audio thread, loads nothing
  // (see hold_presets); allocates. Synthesizers that load everything at once do nothing.
  virtual void hold_presets(std::span<const PresetId> presets) { (void)presets; }
  // Writes the next frames over both buffers (same length, at most BLOCK_FRAMES a call
  // from the engine).
  virtual void render(std::span<float> left, std::span<float> right) = 0;
};

// Builds a synthesizer at a sample rate with a maximum polyphony.
using SynthFactory =
    std::function<std::unique_ptr<Synth>(std::uint32_t sample_rate, int polyphony)>;

// A FluidSynth synthesizer over the bank's presets: reverb and chorus on.
// Every synthesizer of one bank plays the bank's one copy of its presets and samples, and
// FluidSynth counts the use of those samples without a lock: drive the synthesizers of a
// bank from one thread at a time (the engine's mutex does). Rates above 96000
// (FluidSynth's limit) are synthesized at a fraction and interpolated. Settings FluidSynth
// refuses are a programming error: the process aborts with a message on stderr.
std::unique_ptr<Synth> make_fluid_synth(std::shared_ptr<const SoundBank> bank,
                                        std::uint32_t sample_rate, int polyphony);

// A factory that builds FluidSynth synthesizers over one bank.
SynthFactory fluid_synth_factory(std::shared_ptr<const SoundBank> bank);

}  // namespace velloran
