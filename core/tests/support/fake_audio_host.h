#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <velloran/audio.h>
#include <velloran/audio_host.h>

namespace velloran::testing {

// What the fake host offers as its default output device.
struct FakeDevice {
  std::expected<std::string, std::string> id = "fake:speakers";
  std::expected<std::string, std::string> description = "Speakers";
  std::expected<OutputConfig, std::string> config =
      OutputConfig{2, 48000, DeviceSampleFormat::of(SampleFormat::F32)};
  // Building a stream fails with this text: with a fixed buffer, with the default one.
  std::optional<std::string> fixed_buffer_error;
  std::optional<std::string> default_buffer_error;
};

// A stream the fake host built: records what the device thread does with it and lets
// the test play the device's part (buffers, errors).
class FakeStream {
 public:
  FakeStream(std::string device_id, StreamConfig config, SampleFormat format,
             DataCallback data, ErrorCallback error);

  const std::string device_id;
  const StreamConfig config;
  const SampleFormat format;

  bool playing() const;
  int plays() const;
  int pauses() const;
  bool destroyed() const;
  // Makes play() fail from now on.
  void fail_play(bool fail);

  // Hands `buffer` to the data callback as the device would; false once destroyed.
  bool render(const SampleBuffer& buffer);
  // Reports a stream failure through the error callback.
  void raise_error();

  // Called by the stream handle.
  std::expected<void, std::string> play();
  std::expected<void, std::string> pause();
  void destroy();

 private:
  mutable std::mutex mutex_;
  DataCallback data_;
  ErrorCallback error_;
  bool playing_ = false;
  bool play_fails_ = false;
  bool destroyed_ = false;
  int plays_ = 0;
  int pauses_ = 0;
};

class FakeAudioHost : public AudioHost {
 public:
  explicit FakeAudioHost(std::optional<FakeDevice> device = FakeDevice{});

  void set_device(std::optional<FakeDevice> device);
  // While held, default_output_device() waits, so the device thread cannot finish a pass.
  void hold_queries(bool hold);
  // Runs inside every later stream build, play, pause and destruction, on the caller's
  // thread, as a host's own audio thread would run beside such a call.
  void set_call_probe(std::function<void()> probe);
  std::function<void()> call_probe() const;

  std::shared_ptr<OutputDevice> default_output_device() override;

  int device_queries() const;
  // Every build attempt's configuration, in order, failed ones included.
  std::vector<StreamConfig> builds() const;
  std::vector<std::shared_ptr<FakeStream>> streams() const;
  std::shared_ptr<FakeStream> last_stream() const;

  // Called by the fake devices.
  void record_build(const StreamConfig& config);
  void record_stream(std::shared_ptr<FakeStream> stream);

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::optional<FakeDevice> device_;
  bool held_ = false;
  std::function<void()> probe_;
  int queries_ = 0;
  std::vector<StreamConfig> builds_;
  std::vector<std::shared_ptr<FakeStream>> streams_;
};

// A device-thread clock in virtual time: the thread's wait between passes ends only when
// the test steps it (or a wake message arrives), so tests run passes one at a time.
class SteppedClock : public DeviceClock {
 public:
  TimePoint now() override;
  WakeResult wait(WakeReceiver& wake, TimePoint deadline) override;

  // Lets the waiting thread's wait time out `advance` later and returns once the pass
  // that follows has finished.
  void step(std::chrono::milliseconds advance = std::chrono::seconds(1));
  // Returns once the thread is waiting with no message left, e.g. after start or a wake.
  void settle();

 private:
  bool wait_for(std::unique_lock<std::mutex>& lock, const char* what,
                const std::function<bool()>& done);

  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::chrono::milliseconds advance_{0};
  bool waiting_ = false;
  long waits_ = 0;
  long empty_polls_ = 0;
  long steps_requested_ = 0;
  long steps_taken_ = 0;
  long waits_at_last_step_ = 0;
};

}  // namespace velloran::testing
