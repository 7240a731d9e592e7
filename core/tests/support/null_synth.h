#pragma once

#include <memory>

#include <velloran/synth.h>

namespace velloran::testing {

// A Synth that ignores every call and allocates nothing, for measuring its caller alone.
class NullSynth : public Synth {
 public:
  void channel_message(int, int, int, int) override {}
  void note_on(int, int, int) override {}
  void note_off(int, int) override {}
  void release_all() override {}
  void reset() override {}
  void render(std::span<float>, std::span<float>) override {}
};

// Builds a NullSynth for every synthesizer asked for.
inline SynthFactory null_synth_factory() {
  return [](std::uint32_t, int) { return std::make_unique<NullSynth>(); };
}

}  // namespace velloran::testing
