/*
 * Keeps an output stream open on the default device and pauses it when the source has been idle
 * for a while. `run` alternates between a pass, which checks the device and the source, and a wait
 * that a wake cuts short. `paused_` is shared with the handle, which sends wakes only while it is
 * true, so it has to follow the stream's real state. The stream and the idle bookkeeping belong to
 * this thread alone.
 */
#include "audio_thread.h"

#include <utility>

namespace velloran {

namespace {
constexpr auto IDLE_PAUSE = std::chrono::seconds(5);
constexpr auto PASS_INTERVAL = std::chrono::seconds(1);
constexpr std::uint32_t LOW_LATENCY_FRAMES = 256;
}  // namespace

DeviceThread::DeviceThread(WakeReceiver wake, std::shared_ptr<std::atomic<bool>> paused,
                           std::shared_ptr<RenderSource> source, CallbackCounter callbacks,
                           std::shared_ptr<SharedAudioInfo> info,
                           std::shared_ptr<AudioHost> host, std::shared_ptr<DeviceClock> clock)
    : wake_(std::move(wake)),
      paused_(std::move(paused)),
      source_(std::move(source)),
      callbacks_(std::move(callbacks)),
      info_(std::move(info)),
      host_(std::move(host)),
      clock_(std::move(clock)) {}

void DeviceThread::run() {
  for (;;) {
    pass();
    switch (clock_->wait(wake_, clock_->now() + PASS_INTERVAL)) {
      case WakeResult::Timeout:
        break;
      case WakeResult::Message:
        on_wake();
        break;
      case WakeResult::Closed:
        // The channel has closed, so the stream is dropped before the loop ends.
        stream_.reset();
        return;
    }
  }
}

template <typename Change>
void DeviceThread::update_info(Change change) {
  std::lock_guard lock(info_->mutex);
  change(info_->info);
}

void DeviceThread::fail(std::string error) {
  update_info([&](AudioInfo& info) {
    info.running = false;
    info.error = std::move(error);
  });
}

void DeviceThread::pass() {
  const std::shared_ptr<OutputDevice> device = host_->default_output_device();
  // Stays empty when there is no device or its id cannot be read; a stream opened under another id
  // is then dropped.
  std::string id;
  if (device) {
    if (auto read = device->id()) id = std::move(*read);
  }

  // The flag is only consumed while the stream's device is unchanged, so an error the
  // callback raises during this check is never lost.
  if (stream_ && (current_device_id_ != id || stream_failed_->exchange(false))) {
    stream_.reset();
  }
  // A failed open leaves `stream_` null, so each later pass tries again.
  if (!stream_) open_for(device.get(), id);

  const bool idle = source_->is_idle();

  if (!idle) {
    idle_since_.reset();
    active_ = true;
    if (stream_ && paused_->load()) start_stream();
    return;
  }

  const auto now = clock_->now();
  if (!idle_since_) idle_since_ = now;
  // A clock reading before the idle start counts as no time passed, not as a negative span.
  const auto elapsed = now < *idle_since_ ? DeviceClock::TimePoint::duration::zero()
                                          : now - *idle_since_;
  // With `active_` set and idleness first seen at 10 s, the stream plays on while the clock is
  // below 15 s; the first pass at or after that pauses it.
  const bool go_on = active_ && elapsed < IDLE_PAUSE;
  if (!stream_) {
    active_ = go_on;
  } else if (go_on) {
    if (paused_->load()) start_stream();
  } else if (paused_->load()) {
    active_ = false;
  } else {
    (void)stream_->pause();
    paused_->store(true);
    update_info([](AudioInfo& info) { info.running = false; });
    active_ = false;
  }
}

void DeviceThread::open_for(OutputDevice* device, const std::string& id) {
  paused_->store(true);
  if (!device) return fail("no audio output device");

  auto config = device->default_output_config();
  if (!config) return fail("no output format: " + config.error());

  // Must precede building the stream, whose callback renders at this rate.
  source_->set_sample_rate(config->sample_rate);

  StreamConfig stream_config{config->channels, config->sample_rate, LOW_LATENCY_FRAMES};
  auto stream = open_stream(*device, stream_config, config->sample_format, source_,
                            stream_failed_, callbacks_);
  if (!stream) {
    // The device may refuse the fixed buffer size (256 frames, about 5.3 ms at 48000 Hz), so the
    // second try leaves the size to it.
    stream_config.buffer_frames.reset();
    stream = open_stream(*device, stream_config, config->sample_format, source_,
                         stream_failed_, callbacks_);
  }
  if (!stream) return fail(std::move(stream.error()));

  auto description = device->description();
  AudioInfo opened{description ? std::move(*description) : id, config->sample_rate, false,
                   std::nullopt};
  update_info([&](AudioInfo& info) { info = std::move(opened); });

  (void)(*stream)->pause();
  stream_ = std::move(*stream);
  current_device_id_ = id;
}

bool DeviceThread::resume() {
  if (!stream_->play()) return false;
  // Cleared only after `play` succeeds; after a failure the flag stays true and further wakes
  // still arrive.
  paused_->store(false);
  update_info([](AudioInfo& info) { info.running = true; });
  return true;
}

void DeviceThread::start_stream() {
  // Marks the stream as failed so that the next pass drops it and opens a new one.
  if (!resume()) stream_failed_->store(true);
  active_ = true;
}

void DeviceThread::on_wake() {
  // Resuming comes before the queue is drained, so sound starts without waiting for a full pass.
  if (stream_ && paused_->load()) (void)resume();
  // Wakes that piled up are answered by this one resume. A closed channel also ends the loop, and
  // the next wait in `run` reports it.
  while (wake_.try_recv() == WakeResult::Message) {
  }
  active_ = true;
  // Idle time is counted afresh, so the stream gets the full pause delay even if the source has
  // nothing to play yet.
  idle_since_.reset();
}

}  // namespace velloran
