#pragma once

#include <fluidsynth.h>

#include <velloran/soundbank.h>

namespace velloran {

// A SoundFont loaded once into a small synthesizer of its own, which only holds it. Every
// synthesizer built from the bank plays that font's presets and samples through a proxy
// font, so the bank's memory is held once however many synthesizers share it. The shared
// presets are not guarded: drive all synthesizers of a bank from one thread at a time.
class SoundBank {
 public:
  SoundBank(fluid_settings_t* settings, fluid_synth_t* holder, fluid_sfont_t* font)
      : settings_(settings), holder_(holder), font_(font) {}
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // Gives the synthesizer the bank's presets; it owns the proxy from here.
  void attach(fluid_synth_t* synth) const;

 private:
  fluid_settings_t* settings_;
  fluid_synth_t* holder_;
  fluid_sfont_t* font_;
};

}  // namespace velloran
