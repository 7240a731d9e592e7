#pragma once

#include <fluidsynth.h>

#include <string>

#include "soundbank_image.h"

namespace velloran::fluid {

// The font name under which FluidSynth opens an image. It names no file, so the sample
// cache keys every load of it alike (its modification time reads as 0); the sequence
// number keeps it unique to one image for the life of the process.
std::string image_name(const SoundFontImage& image);

// Loads the image named `name` into the synthesizer through loader callbacks that read
// it from memory. Returns FluidSynth's font id, or FLUID_FAILED with the reason logged.
int load_image(fluid_synth_t* synth, const std::string& name);

}  // namespace velloran::fluid
