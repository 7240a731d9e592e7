#pragma once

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

}  // namespace velloran::testing
