/*
 * Starts the device thread and returns the handle that talks to it. Handle and thread share the
 * paused flag, the callback counter and the audio info, while wakes travel through a channel whose
 * sending end the handle keeps. The shorter `start` overloads fill in the defaults and end in the
 * last one.
 */
#include <velloran/audio.h>
#include <velloran/audio_pulse.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "audio_thread.h"

namespace velloran {

namespace {

class SteadyDeviceClock : public DeviceClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  WakeResult wait(WakeReceiver& wake, TimePoint deadline) override {
    return wake.recv_until(deadline);
  }
};

}  // namespace

std::shared_ptr<DeviceClock> steady_device_clock() {
  return std::make_shared<SteadyDeviceClock>();
}

AudioOutput::AudioOutput(WakeSender wake_sender, std::shared_ptr<std::atomic<bool>> paused,
                         CallbackCounter callbacks,
                         std::shared_ptr<SharedAudioInfo> shared_info)
    : wake_sender_(std::move(wake_sender)),
      paused_(std::move(paused)),
      callbacks_(std::move(callbacks)),
      shared_info_(std::move(shared_info)) {}

AudioOutput AudioOutput::start(SharedEngineHandle engine) {
  return start(std::move(engine), make_pulse_host(), steady_device_clock());
}

AudioOutput AudioOutput::start(SharedEngineHandle engine, std::shared_ptr<AudioHost> host,
                               std::shared_ptr<DeviceClock> clock) {
  return start(engine_render_source(std::move(engine)), std::move(host), std::move(clock));
}

AudioOutput AudioOutput::start(std::shared_ptr<RenderSource> source,
                               std::shared_ptr<AudioHost> host,
                               std::shared_ptr<DeviceClock> clock) {
  auto [sender, receiver] = wake_channel();
  // True from the outset because no stream plays yet, so a wake sent before the first one opens
  // already gets through.
  auto paused = std::make_shared<std::atomic<bool>>(true);
  auto callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto info = std::make_shared<SharedAudioInfo>();
  auto thread_state = std::make_unique<DeviceThread>(std::move(receiver), paused,
                                                     std::move(source), callbacks, info,
                                                     std::move(host), std::move(clock));
  try {
    // The thread owns its state and holds shared pointers to the rest, so it can be detached and
    // outlive the handle. It ends when the handle's sender closes the channel.
    std::thread([state = std::move(thread_state)] {
      pthread_setname_np(pthread_self(), "audio");
      state->run();
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "audio thread starts: %s\n", error.what());
    std::abort();
  }
  return AudioOutput(std::move(sender), std::move(paused), std::move(callbacks),
                     std::move(info));
}

void AudioOutput::wake() const {
  // A playing stream needs no wake, so testing the flag keeps messages from piling up. The pointer
  // is null in a handle that was moved from.
  if (paused_ && paused_->load()) wake_sender_.send();
}

AudioInfo AudioOutput::info() const {
  if (!shared_info_) return {};
  // The device thread changes the info under the same mutex; the caller gets a copy made while it
  // is held.
  std::lock_guard lock(shared_info_->mutex);
  return shared_info_->info;
}

}  // namespace velloran
