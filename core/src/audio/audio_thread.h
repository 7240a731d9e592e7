#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <velloran/audio.h>

namespace velloran {

// The device thread's loop and its own state. Lives on the thread "audio".
class DeviceThread {
 public:
  DeviceThread(WakeReceiver wake, std::shared_ptr<std::atomic<bool>> paused,
               std::shared_ptr<RenderSource> source, CallbackCounter callbacks,
               std::shared_ptr<SharedAudioInfo> info, std::shared_ptr<AudioHost> host,
               std::shared_ptr<DeviceClock> clock);
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Runs passes until the wake channel closes.
  void run();

 private:
  void pass();
  void open_for(OutputDevice* device, const std::string& id);
  // Plays the paused stream; false when it would not play.
  bool resume();
  void start_stream();
  void on_wake();
  void fail(std::string error);
  template <typename Change>
  void update_info(Change change);

  WakeReceiver wake_;
  std::shared_ptr<std::atomic<bool>> paused_;
  std::shared_ptr<RenderSource> source_;
  CallbackCounter callbacks_;
  std::shared_ptr<SharedAudioInfo> info_;
  std::shared_ptr<AudioHost> host_;
  std::shared_ptr<DeviceClock> clock_;

  FailedFlag stream_failed_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<OutputStream> stream_;
  std::string current_device_id_;
  std::optional<DeviceClock::TimePoint> idle_since_;
  bool active_ = false;
};

}  // namespace velloran
