#include "fluid_synth_settings.h"

#include <cmath>

#include "fatal.h"
#include "unprobed_settings.h"

namespace velloran::fluid {

namespace {
void set(fluid_settings_t* settings, const char* name, int value) {
  if (fluid_settings_setint(settings, name, value) != FLUID_OK)
    fail(std::string("rejected setting ") + name);
}
}  // namespace

fluid_settings_t* new_settings(double sample_rate, int polyphony, bool effects) {
  fluid_settings_t* settings = new_unprobed_settings();
  if (settings == nullptr) fail("out of memory");
  // FluidSynth takes a rate that is not a number and then renders garbage or crashes.
  if (!(sample_rate > 0.0) || !std::isfinite(sample_rate) ||
      fluid_settings_setnum(settings, "synth.sample-rate", sample_rate) != FLUID_OK)
    fail("rejected sample rate " + std::to_string(sample_rate));
  if (fluid_settings_setnum(settings, "synth.gain", MASTER_GAIN) != FLUID_OK)
    fail("rejected gain " + std::to_string(MASTER_GAIN));
  set(settings, "synth.polyphony", polyphony);
  set(settings, "synth.reverb.active", effects);
  set(settings, "synth.chorus.active", effects);
  set(settings, "synth.midi-channels", 16);
  set(settings, "synth.audio-channels", 1);
  set(settings, "synth.threadsafe-api", 0);
  set(settings, "synth.dynamic-sample-loading", 0);
  // Pinning the samples in RAM needs a privilege users lack and only warns without it.
  set(settings, "synth.lock-memory", 0);
  return settings;
}

void fail(const std::string& what) {
  fatal("velloran: cannot create a FluidSynth synthesizer: " + what);
}

}  // namespace velloran::fluid
