/*
 * Connects a render source to a device stream. `open_stream` gives the device a callback that
 * renders into two float buffers and then writes them out in the device's format. Stream errors
 * only raise a shared flag, which is left for the device thread to act on.
 */
#include <velloran/audio_stream.h>

#include <velloran/audio_samples.h>

#include "denormals.h"

namespace velloran {

RenderCallback::RenderCallback(std::shared_ptr<RenderSource> source, CallbackCounter callbacks,
                               std::uint16_t channels)
    : source_(std::move(source)),
      callbacks_(std::move(callbacks)),
      channels_(channels == 0 ? 1 : channels),
      left_(INITIAL_FRAMES, 0.0f),
      right_(INITIAL_FRAMES, 0.0f) {}

void RenderCallback::operator()(const SampleBuffer& buffer) {
  const DenormalsOff flush;
  callbacks_->fetch_add(1, std::memory_order_relaxed);
  const std::size_t samples = std::visit([](auto out) { return out.size(); }, buffer);
  const std::size_t frames = samples / channels_;
  // The buffers only grow, so this allocates just when a call asks for more frames than they have
  // held so far.
  if (left_.size() < frames) {
    left_.resize(frames, 0.0f);
    right_.resize(frames, 0.0f);
  }
  // Cut to this call's frame count, as the buffers may be longer and the source would otherwise
  // render frames that are never heard.
  const std::span<float> left(left_.data(), frames);
  const std::span<float> right(right_.data(), frames);
  source_->render(left, right);
  write_frames(left, right, channels_, buffer);
}

ErrorCallback on_stream_error(FailedFlag stream_failed) {
  return [flag = std::move(stream_failed)](const std::string&) { flag->store(true); };
}

std::expected<std::unique_ptr<OutputStream>, std::string> open_stream(
    OutputDevice& device, const StreamConfig& config, const DeviceSampleFormat& format,
    std::shared_ptr<RenderSource> source, FailedFlag stream_failed, CallbackCounter callbacks) {
  // Without a format there is no typed view to write through, so the device is not asked for a
  // stream at all.
  if (!format.format) return std::unexpected("unsupported sample format " + format.name);
  auto stream = device.build_output_stream(
      config, *format.format,
      RenderCallback(std::move(source), std::move(callbacks), config.channels),
      on_stream_error(std::move(stream_failed)));
  if (!stream) return std::unexpected("could not open audio output: " + stream.error());
  return std::move(*stream);
}

}  // namespace velloran
