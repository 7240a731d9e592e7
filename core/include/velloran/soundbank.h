#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include <velloran/synth.h>

namespace velloran {

// A loaded SoundFont, shared read-only by every synthesizer built from it.
class SoundBank;

// A bank loaded from its file reads a preset's samples when a synthesizer of the bank first
// selects the preset, and keeps them until the bank goes. Reading them, under the engine
// mutex, would hold the audio thread up; so, before a change that selects presets:
// prefetch_presets reads what they need on the calling thread, any thread, without the
// engine mutex; hold_presets, under the engine mutex, then makes it the bank's own in a
// few milliseconds at most a preset, and for a preset that nobody prefetched, reads it there.
// The audio thread reads nothing for a preset held before it selects it. Both are no-ops
// for a bank loaded from bytes, whose samples are all loaded at once.
void prefetch_presets(const SoundBank& bank, std::span<const PresetId> presets);
void hold_presets(const SoundBank& bank, std::span<const PresetId> presets);

// "could not read SoundFont: " followed by the reader's description of the fault.
std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont(
    std::span<const std::uint8_t> bytes);

// The same for the file at `path`, read without holding a second copy of its sample data:
// a process that reads the file itself holds its bytes next to the samples FluidSynth
// keeps. A file that cannot be opened or read gives the same error text.
std::expected<std::shared_ptr<const SoundBank>, std::string> load_soundfont_file(
    const std::string& path);

}  // namespace velloran
