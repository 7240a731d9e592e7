#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace velloran::fluid {

// Reads the file's bytes at an offset into `out`; false when it cannot.
using ByteSource = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// Loads a SoundFont file of `size` bytes, read through `source`, into the synthesizer with
// loader callbacks. Returns FluidSynth's font id, or FLUID_FAILED with the reason logged.
int load_font(fluid_synth_t* synth, std::uint64_t size, const ByteSource& source);

// A file FluidSynth can open again, by one name, for as long as this lives: with dynamic
// sample loading it reads a preset's samples when a synthesizer selects the preset, and
// fonts loaded under the same name share those samples in its sample cache.
class KeptFile;
std::shared_ptr<const KeptFile> keep_file(std::uint64_t size, ByteSource source);

// The same as load_font for a kept file.
int load_font(fluid_synth_t* synth, const KeptFile& file);

}  // namespace velloran::fluid
