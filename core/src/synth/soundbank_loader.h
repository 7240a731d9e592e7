#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <functional>
#include <span>

namespace velloran::fluid {

// Reads the file's bytes at an offset into `out`; false when it cannot.
using ByteSource = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// Loads a SoundFont file of `size` bytes, read through `source`, into the synthesizer with
// loader callbacks. Returns FluidSynth's font id, or FLUID_FAILED with the reason logged.
int load_font(fluid_synth_t* synth, std::uint64_t size, const ByteSource& source);

}  // namespace velloran::fluid
