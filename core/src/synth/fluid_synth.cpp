#include <velloran/synth.h>

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "fluid_synth_settings.h"
#include "midi_messages.h"
#include "soundbank_impl.h"

namespace velloran {

namespace {

constexpr int BLOCK = static_cast<int>(BLOCK_FRAMES);

class FluidSynth final : public Synth {
 public:
  FluidSynth(std::shared_ptr<const SoundBank> bank, std::uint32_t sample_rate, int polyphony)
      : bank_(std::move(bank)),
        factor_(std::max(1, int(std::ceil(double(sample_rate) / fluid::MAX_SYNTH_RATE)))) {
    // No log capture here: a refused creation is a programming error, and FluidSynth's
    // own handler, which gets every message logged outside a capture, prints why.
    settings_ = fluid::new_settings(double(sample_rate) / factor_, polyphony, true);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) fluid::fail("new_fluid_synth refused the settings");
    bank_->attach(synth_);
  }

  ~FluidSynth() override {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  FluidSynth(const FluidSynth&) = delete;
  FluidSynth& operator=(const FluidSynth&) = delete;

  void channel_message(int channel, int command, int data1, int data2) override {
    if (midi::ends_note(command & 0xF0, data2)) {
      fluid_synth_noteoff(synth_, channel, data1);
      return;
    }
    switch (command & 0xF0) {
      case midi::NOTE_ON:
        fluid_synth_noteon(synth_, channel, data1, data2);
        break;
      case midi::KEY_PRESSURE:
        fluid_synth_key_pressure(synth_, channel, data1, data2);
        break;
      case midi::CONTROL_CHANGE:
        fluid_synth_cc(synth_, channel, data1, data2);
        break;
      case midi::PROGRAM_CHANGE:
        program_change(channel, data1);
        break;
      case midi::CHANNEL_PRESSURE:
        fluid_synth_channel_pressure(synth_, channel, data1);
        break;
      case midi::PITCH_BEND:
        fluid_synth_pitch_bend(synth_, channel, (data2 & 0x7F) << 7 | (data1 & 0x7F));
        break;
      default:
        break;
    }
  }

  void note_on(int channel, int key, int velocity) override {
    fluid_synth_noteon(synth_, channel, key, velocity);
  }

  void note_off(int channel, int key) override { fluid_synth_noteoff(synth_, channel, key); }

  void hold_presets(std::span<const PresetId> presets) override { bank_->hold(presets); }

  void release_all() override { fluid_synth_all_notes_off(synth_, -1); }

  void reset() override {
    // A system reset alone lets voices past their attack ring through their release.
    fluid_synth_system_reset(synth_);
    fluid_synth_all_sounds_off(synth_, -1);
  }

  void render(std::span<float> left, std::span<float> right) override {
    const std::size_t frames = std::min(left.size(), right.size());
    if (factor_ == 1) {
      fluid_synth_write_float(synth_, int(frames), left.data(), 0, 1, right.data(), 0, 1);
      return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      if (step_ == factor_) next_source_frame();
      ++step_;
      const float t = float(step_) / float(factor_);
      left[i] = previous_[0] + (current_[0] - previous_[0]) * t;
      right[i] = previous_[1] + (current_[1] - previous_[1]) * t;
    }
  }

 private:
  // The preset's samples are held first, so that the change itself reads nothing, and
  // stay while a voice may play them.
  void program_change(int channel, int program) {
    int font = 0, bank = 0, current = 0;
    fluid_synth_get_program(synth_, channel, &font, &bank, &current);
    const PresetId preset{bank, program};
    bank_->hold(std::span(&preset, 1));
    fluid_synth_program_change(synth_, channel, program);
    // Should FluidSynth have chosen another preset than the bank's guess.
    bank_->hold(fluid_synth_get_channel_preset(synth_, channel));
  }

  // Rates above FluidSynth's limit run it at rate / factor and interpolate linearly.
  void next_source_frame() {
    if (source_pos_ == BLOCK) {
      fluid_synth_write_float(synth_, BLOCK, source_[0].data(), 0, 1, source_[1].data(), 0, 1);
      source_pos_ = 0;
    }
    previous_ = current_;
    const auto at = static_cast<std::size_t>(source_pos_);
    current_ = {source_[0][at], source_[1][at]};
    ++source_pos_;
    step_ = 0;
  }

  std::shared_ptr<const SoundBank> bank_;  // keeps the shared presets and samples alive
  int factor_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  // Upsampling state, used only when factor_ > 1.
  std::array<std::array<float, BLOCK_FRAMES>, 2> source_{};
  int source_pos_ = BLOCK;
  int step_ = factor_;
  std::array<float, 2> previous_{};
  std::array<float, 2> current_{};
};

}  // namespace

std::unique_ptr<Synth> make_fluid_synth(std::shared_ptr<const SoundBank> bank,
                                        std::uint32_t sample_rate, int polyphony) {
  return std::make_unique<FluidSynth>(std::move(bank), sample_rate, polyphony);
}

SynthFactory fluid_synth_factory(std::shared_ptr<const SoundBank> bank) {
  return [bank = std::move(bank)](std::uint32_t sample_rate, int polyphony) {
    return make_fluid_synth(bank, sample_rate, polyphony);
  };
}

}  // namespace velloran
