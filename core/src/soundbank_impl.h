#pragma once

#include <fluidsynth.h>

#include <string>

#include <velloran/soundbank.h>

#include "soundbank_image.h"

namespace velloran {

// A SoundFont held as a compact image plus one small synthesizer that keeps the font
// loaded, so that FluidSynth's sample cache holds its sample data for the bank's life and
// every synthesizer built from the bank shares that one copy.
class SoundBank {
 public:
  explicit SoundBank(fluid::SoundFontImage image);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // Reads the sample data into the cache; a description of the fault when it fails.
  std::string pin();

  // Loads the bank's presets into a synthesizer, its samples from the cache. Call with a
  // fluid::LogCapture alive; false when FluidSynth refused.
  bool load_into(fluid_synth_t* synth) const;

 private:
  fluid::SoundFontImage image_;
  std::string name_;
  fluid_settings_t* pin_settings_ = nullptr;
  fluid_synth_t* pin_synth_ = nullptr;
};

}  // namespace velloran
