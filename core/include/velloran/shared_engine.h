#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include <velloran/engine.h>
#include <velloran/render_source.h>
#include <velloran/soundbank.h>

namespace velloran {

// The one Engine of the process behind the one engine mutex. The program and the audio
// output each hold a reference; every Engine call happens with `mutex` held.
struct SharedEngine {
  SharedEngine(std::shared_ptr<const SoundBank> soundfont, std::uint32_t sample_rate)
      : bank(soundfont), engine(std::move(soundfont), sample_rate) {}
  SharedEngine(SynthFactory make_synth, std::uint32_t sample_rate)
      : engine(std::move(make_synth), sample_rate) {}

  // Called without the mutex before a change that selects presets (an instrument, a style,
  // a piece): loads what they need here, taking the mutex only briefly for each preset,
  // so that the change itself loads nothing while it holds the audio thread up.
  void prepare(std::span<const PresetId> presets);
  void prepare_instrument(std::string_view id);
  void prepare_backing(Style style);
  void prepare_piece(const MidiSong& song);

  const std::shared_ptr<const SoundBank> bank;  // null for an engine over other synthesizers
  std::mutex mutex;
  Engine engine;
};

using SharedEngineHandle = std::shared_ptr<SharedEngine>;

// The engine as the audio layer plays it: every call takes the engine mutex.
std::shared_ptr<RenderSource> engine_render_source(SharedEngineHandle engine);

}  // namespace velloran
