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

}  // namespace velloran
