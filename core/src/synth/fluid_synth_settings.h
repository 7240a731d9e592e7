#pragma once

#include <fluidsynth.h>

#include <string>

namespace velloran::fluid {

// The highest rate FluidSynth synthesizes at; faster outputs are upsampled.
inline constexpr double MAX_SYNTH_RATE = 96000.0;

// Output gain of every synthesizer. FluidSynth's default of 0.2 leaves a typed piano key
// at about -27 dBFS; at 1.2 it peaks near -11 dBFS and a full chord over an accompaniment
// still stays inside the limiter. One value for all synthesizers, so that the presets'
// loudness factors and the background volume keep their meaning.
inline constexpr double MASTER_GAIN = 1.2;

// Settings of one synthesizer: 16 MIDI channels, one stereo output, every sample loaded
// at once, no locking inside FluidSynth (its callers hold their own mutex).
fluid_settings_t* new_settings(double sample_rate, int polyphony, bool effects);

// A synthesizer that cannot be made with valid settings is a programming error.
[[noreturn]] void fail(const std::string& what);

}  // namespace velloran::fluid
