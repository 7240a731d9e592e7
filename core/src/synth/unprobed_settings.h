#pragma once

#include <fluidsynth.h>

namespace velloran::fluid {

// A FluidSynth settings object, made without probing any device. No audio driver's settings
// are registered, since the synthesizers only render and the output is our own; and
// FluidSynth's MIDI-driver settings, which list the ALSA cards by trying every
// /dev/snd/controlC node up to the 32nd, find none while it is made on this thread. Other
// callers in the process still get ALSA's real list. Null when out of memory.
fluid_settings_t* new_unprobed_settings();

}  // namespace velloran::fluid
