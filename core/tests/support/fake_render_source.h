#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include <velloran/render_source.h>

namespace velloran::testing {

// A source that plays a constant and reports the idleness the test sets. Every call takes
// its own mutex, as the engine's source takes the engine mutex.
class FakeRenderSource : public RenderSource {
 public:
  void render(std::span<float> left, std::span<float> right) override {
    std::lock_guard lock(mutex);
    for (float& x : left) x = output;
    for (float& x : right) x = output;
    if (on_render) on_render();
  }
  void set_sample_rate(std::uint32_t sample_rate) override {
    std::lock_guard lock(mutex);
    rate = sample_rate;
  }
  bool is_idle() override {
    std::lock_guard lock(mutex);
    return idle;
  }

  std::mutex mutex;
  std::atomic<bool> idle = true;
  std::atomic<std::uint32_t> rate = 0;  // the last rate set
  float output = 0.25f;
  std::function<void()> on_render;  // runs inside each render, with the mutex held
};

}  // namespace velloran::testing
