#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <velloran/engine.h>
#include <velloran/render_source.h>

namespace velloran {

// The one Engine of the process behind the one engine mutex. The program and the audio
// output each hold a reference; every Engine call happens with `mutex` held.
struct SharedEngine {
  SharedEngine(std::shared_ptr<const SoundBank> soundfont, std::uint32_t sample_rate)
      : engine(std::move(soundfont), sample_rate) {}
  SharedEngine(SynthFactory make_synth, std::uint32_t sample_rate)
      : engine(std::move(make_synth), sample_rate) {}

  std::mutex mutex;
  Engine engine;
};

using SharedEngineHandle = std::shared_ptr<SharedEngine>;

// The engine as the audio layer plays it: every call takes the engine mutex.
std::shared_ptr<RenderSource> engine_render_source(SharedEngineHandle engine);

}  // namespace velloran
