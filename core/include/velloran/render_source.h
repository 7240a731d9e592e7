#pragma once

#include <cstdint>
#include <span>

namespace velloran {

// What the audio layer plays, and all it knows of it: frames to fill, the device's rate
// to follow, and whether there is anything to play.
class RenderSource {
 public:
  virtual ~RenderSource() = default;

  // The host's audio thread. Takes only the source's own lock; never allocates.
  virtual void render(std::span<float> left, std::span<float> right) = 0;
  // The device thread, before it builds a stream at that rate; may allocate.
  virtual void set_sample_rate(std::uint32_t sample_rate) = 0;
  // The device thread; never allocates.
  virtual bool is_idle() = 0;
};

}  // namespace velloran
