#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <velloran/engine.h>

#include "recording_synth.h"

namespace velloran::testing {

// Hands out RecordingSynths and keeps them in creation order. An engine makes its
// synthesizers as keys, backing, piece, so the latest three are the ones in use.
class SynthLog {
 public:
  struct Made {
    std::uint32_t sample_rate;
    int polyphony;
    RecordingSynth* synth;
  };

  SynthFactory factory() {
    return [this](std::uint32_t sample_rate, int polyphony) {
      auto synth = std::make_unique<RecordingSynth>();
      synth->output = output;
      made.push_back({sample_rate, polyphony, synth.get()});
      return synth;
    };
  }

  RecordingSynth& keys() { return *made.at(made.size() - 3).synth; }
  RecordingSynth& backing() { return *made.at(made.size() - 2).synth; }
  RecordingSynth& piece() { return *made.at(made.size() - 1).synth; }

  std::vector<Made> made;
  float output = 0.0f;  // what every new synthesizer renders
};

// Renders `frames` frames in buffers of up to `chunk` (at most 8192) frames; returns
// the last sample of the left channel.
inline float render_frames(Engine& engine, std::uint64_t frames, std::size_t chunk = 8192) {
  static std::vector<float> left(8192), right(8192);
  chunk = std::min(chunk, left.size());
  float last = 0.0f;
  while (frames > 0) {
    const std::size_t n = frames < chunk ? static_cast<std::size_t>(frames) : chunk;
    engine.render({left.data(), n}, {right.data(), n});
    last = left[n - 1];
    frames -= n;
  }
  return last;
}

}  // namespace velloran::testing
