/*
 * Declares the stream that joins a shared server connection to a caller's data and error
 * callbacks, with open as the only way to make one.
 */
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <velloran/audio_host.h>
#include <velloran/audio_pulse.h>

#include "pulse_loop.h"

namespace velloran::pulse {

// A playback stream on one sink. Pause and play are cork and uncork.
class Stream : public OutputStream {
 public:
  // Blocks until the server accepts or refuses the stream, so call it off the loop thread and
  // without the loop lock.
  static std::expected<std::unique_ptr<Stream>, std::string> open(
      std::shared_ptr<Context> context, const std::string& sink, const StreamConfig& config,
      SampleFormat format, DataCallback data, ErrorCallback error);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  std::expected<void, std::string> play() override { return cork(false); }
  std::expected<void, std::string> pause() override { return cork(true); }
  std::expected<PulseLatency, std::string> latency();

 private:
  Stream(std::shared_ptr<Context> context, SampleFormat format, DataCallback data,
         ErrorCallback error);
  // Waits for the server's reply, so play and pause must not be called from the data or error
  // callback.
  std::expected<void, std::string> cork(bool corked);
  static void on_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);

  std::shared_ptr<Context> context_;
  SampleFormat format_;
  // Bytes in one frame, all channels together; on_write hands over whole frames only.
  std::size_t frame_size_ = 0;
  DataCallback data_;
  ErrorCallback error_;
  // Null only if creation failed inside open.
  pa_stream* stream_ = nullptr;
  bool connected_ = false;
};

}  // namespace velloran::pulse
