// Kept apart so that programs which build the engine over other synthesizers do not
// link FluidSynth.
#include <velloran/engine.h>

namespace velloran {

Engine::Engine(std::shared_ptr<const SoundBank> soundfont, std::uint32_t sample_rate)
    : Engine(fluid_synth_factory(std::move(soundfont)), sample_rate) {}

}  // namespace velloran
