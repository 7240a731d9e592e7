#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace velloran {

// A loaded SoundFont, shared read-only by every synthesizer built from it.
class SoundBank;

// "could not read SoundFont: " followed by the reader's description of the fault.
std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont(
    std::span<const std::uint8_t> bytes);

// The same for the file at `path`, read without holding a second copy of its sample data:
// a process that reads the file itself holds its bytes next to the samples FluidSynth
// keeps. A file that cannot be opened or read gives the same error text.
std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont_file(
    const std::string& path);

}  // namespace velloran
