#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <velloran/audio_host.h>
#include <velloran/audio_stream.h>
#include <velloran/audio_wake.h>
#include <velloran/shared_engine.h>

namespace velloran {

// Status of the audio output. `device` and `sample_rate` name the last device a stream
// was opened for; `error` reports a later failure.
struct AudioInfo {
  std::string device;
  std::uint32_t sample_rate = 0;
  bool running = false;
  std::optional<std::string> error;

  bool operator==(const AudioInfo&) const = default;
};

// The AudioInfo behind its own lock (the info lock).
struct SharedAudioInfo {
  std::mutex mutex;
  AudioInfo info;
};

// The device thread's clock and its wait between passes; tests replace it to step the
// thread without real waiting.
class DeviceClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~DeviceClock() = default;
  virtual TimePoint now() = 0;
  // Waits for a wake message until `deadline`.
  virtual WakeResult wait(WakeReceiver& wake, TimePoint deadline) = 0;
};

// The monotonic clock and a real wait on the channel.
std::shared_ptr<DeviceClock> steady_device_clock();

// The audio output: a device thread "audio" that follows the default output device,
// plays while the engine is busy and pauses the stream 5 seconds after it went idle.
// Destroying the handle closes the wake channel, which ends the thread. A moved-from
// handle plays nothing: wake does nothing, info is empty and callbacks 0.
class AudioOutput {
 public:
  // Plays through the PulseAudio host.
  static AudioOutput start(SharedEngineHandle engine);
  static AudioOutput start(SharedEngineHandle engine, std::shared_ptr<AudioHost> host,
                           std::shared_ptr<DeviceClock> clock);
  static AudioOutput start(std::shared_ptr<RenderSource> source, std::shared_ptr<AudioHost> host,
                           std::shared_ptr<DeviceClock> clock);

  AudioOutput(AudioOutput&&) noexcept = default;
  AudioOutput& operator=(AudioOutput&&) noexcept = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Resumes a paused output at once. Any thread; a flag test, and while paused one send
  // under the wake channel's short lock; never allocates.
  void wake() const;
  // Any thread; takes the info lock.
  AudioInfo info() const;
  // Render callbacks of every stream so far. Any thread; never blocks.
  std::uint64_t callbacks() const { return callbacks_ ? callbacks_->load() : 0; }

 private:
  AudioOutput(WakeSender wake_sender, std::shared_ptr<std::atomic<bool>> paused,
              CallbackCounter callbacks, std::shared_ptr<SharedAudioInfo> shared_info);

  WakeSender wake_sender_;
  std::shared_ptr<std::atomic<bool>> paused_;
  CallbackCounter callbacks_;
  std::shared_ptr<SharedAudioInfo> shared_info_;
};

}  // namespace velloran
