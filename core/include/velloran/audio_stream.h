#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <velloran/audio_host.h>
#include <velloran/render_source.h>

namespace velloran {

using CallbackCounter = std::shared_ptr<std::atomic<std::uint64_t>>;
using FailedFlag = std::shared_ptr<std::atomic<bool>>;

// Fills each device buffer from the source. Runs on the host's audio thread; it takes no
// lock but the source's, and allocates only for a buffer larger than every one before it
// (never up to 8192 frames). Subnormal floats are flushed to zero while it runs.
class RenderCallback {
 public:
  static constexpr std::size_t INITIAL_FRAMES = 8192;

  RenderCallback(std::shared_ptr<RenderSource> source, CallbackCounter callbacks,
                 std::uint16_t channels);
  // The host's audio thread.
  void operator()(const SampleBuffer& buffer);

  // Frames each scratch buffer holds now; they never shrink.
  std::size_t scratch_frames() const { return left_.size(); }

 private:
  std::shared_ptr<RenderSource> source_;
  CallbackCounter callbacks_;
  std::uint16_t channels_;  // a count of 0 counts as 1
  std::vector<float> left_;
  std::vector<float> right_;
};

// The stream's error callback: raises `stream_failed` for the device thread, keeps nothing.
ErrorCallback on_stream_error(FailedFlag stream_failed);

// Builds an output stream on `device` that renders the source in `format`.
// Errors: "unsupported sample format {name}" or "could not open audio output: {host text}".
std::expected<std::unique_ptr<OutputStream>, std::string> open_stream(
    OutputDevice& device, const StreamConfig& config, const DeviceSampleFormat& format,
    std::shared_ptr<RenderSource> source, FailedFlag stream_failed, CallbackCounter callbacks);

}  // namespace velloran
