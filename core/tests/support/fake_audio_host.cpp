/*
 * Stands in for an audio host so that tests can drive a device thread without hardware.
 * FakeAudioHost hands out FakeOutputDevices; each successful build makes a FakeStream shared
 * between the host's list and the handle the device thread owns, so tests can inspect a stream
 * after its handle is gone. Host, stream and clock each guard their state with a mutex of their
 * own, and the call probe runs with none of these held. SteppedClock replaces waiting with virtual
 * time: the device thread parks in wait() while the test thread releases it one pass at a time
 * through step() and settle().
 */
#include "fake_audio_host.h"

#include <gtest/gtest.h>

namespace velloran::testing {

namespace {

class FakeStreamHandle : public OutputStream {
 public:
  FakeStreamHandle(std::shared_ptr<FakeStream> stream, std::function<void()> probe)
      : stream_(std::move(stream)), probe_(std::move(probe)) {}
  ~FakeStreamHandle() override {
    // The probe runs before destroy() takes the stream's mutex, so a probe that renders on this
    // stream still gets through and does not deadlock.
    if (probe_) probe_();
    stream_->destroy();
  }
  std::expected<void, std::string> play() override {
    if (probe_) probe_();
    return stream_->play();
  }
  std::expected<void, std::string> pause() override {
    if (probe_) probe_();
    return stream_->pause();
  }

 private:
  std::shared_ptr<FakeStream> stream_;
  std::function<void()> probe_;
};

class FakeOutputDevice : public OutputDevice {
 public:
  FakeOutputDevice(FakeAudioHost& host, FakeDevice device)
      : host_(host), device_(std::move(device)) {}

  std::expected<std::string, std::string> id() const override { return device_.id; }
  std::expected<std::string, std::string> description() const override {
    return device_.description;
  }
  std::expected<OutputConfig, std::string> default_output_config() const override {
    return device_.config;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const StreamConfig& config, SampleFormat format, DataCallback data,
      ErrorCallback error) override {
    // Recorded before the outcome is known, so a refused build counts as an attempt too.
    host_.record_build(config);
    // A copy is taken so that the host's mutex is free while the probe runs. The handle keeps the
    // same copy, so a probe set later reaches only streams built after it.
    auto probe = host_.call_probe();
    if (probe) probe();
    // With only fixed_buffer_error set, a build that names a buffer size fails and a retry without
    // one succeeds.
    const auto& failure =
        config.buffer_frames ? device_.fixed_buffer_error : device_.default_buffer_error;
    if (failure) return std::unexpected(*failure);
    // A device whose id is an error can still build a stream; its device_id is then empty.
    auto stream = std::make_shared<FakeStream>(device_.id.value_or(""), config, format,
                                               std::move(data), std::move(error));
    host_.record_stream(stream);
    return std::make_unique<FakeStreamHandle>(std::move(stream), std::move(probe));
  }

 private:
  FakeAudioHost& host_;  // outlives its devices: the device thread holds both
  FakeDevice device_;
};

}  // namespace

FakeStream::FakeStream(std::string device, StreamConfig stream_config, SampleFormat sample_format,
                       DataCallback data, ErrorCallback error)
    : device_id(std::move(device)),
      config(stream_config),
      format(sample_format),
      data_(std::move(data)),
      error_(std::move(error)) {}

bool FakeStream::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}
int FakeStream::plays() const {
  std::lock_guard lock(mutex_);
  return plays_;
}
int FakeStream::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}
bool FakeStream::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}
void FakeStream::fail_play(bool fail) {
  std::lock_guard lock(mutex_);
  play_fails_ = fail;
}

bool FakeStream::render(const SampleBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (destroyed_) return false;
  // The callback runs with the mutex held, so destroy() on another thread waits for it to return.
  // The callback must not call back into this stream, as the mutex is not recursive.
  data_(buffer);
  return true;
}

void FakeStream::raise_error() {
  std::lock_guard lock(mutex_);
  if (!destroyed_) error_("device unplugged");
}

std::expected<void, std::string> FakeStream::play() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so plays() includes failed attempts; a failed one leaves
  // playing_ as it was.
  ++plays_;
  if (play_fails_) return std::unexpected("play failed");
  playing_ = true;
  return {};
}

std::expected<void, std::string> FakeStream::pause() {
  std::lock_guard lock(mutex_);
  ++pauses_;
  playing_ = false;
  return {};
}

void FakeStream::destroy() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
  playing_ = false;
  // Dropping the callbacks releases whatever they captured, even while a test still holds the
  // stream.
  data_ = nullptr;
  error_ = nullptr;
}

FakeAudioHost::FakeAudioHost(std::optional<FakeDevice> device) : device_(std::move(device)) {}

void FakeAudioHost::set_device(std::optional<FakeDevice> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
}

void FakeAudioHost::hold_queries(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  released_.notify_all();
}

void FakeAudioHost::set_call_probe(std::function<void()> probe) {
  std::lock_guard lock(mutex_);
  probe_ = std::move(probe);
}

std::function<void()> FakeAudioHost::call_probe() const {
  std::lock_guard lock(mutex_);
  return probe_;
}

std::shared_ptr<OutputDevice> FakeAudioHost::default_output_device() {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex, so set_device() can run meanwhile and the query then sees the new
  // device. The query is counted only once the hold ends.
  released_.wait(lock, [&] { return !held_; });
  ++queries_;
  if (!device_) return nullptr;
  // The device gets its own copy of the settings; a later set_device() does not change devices
  // already handed out.
  return std::make_shared<FakeOutputDevice>(*this, *device_);
}

int FakeAudioHost::device_queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

std::vector<StreamConfig> FakeAudioHost::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioHost::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::shared_ptr<FakeStream> FakeAudioHost::last_stream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

void FakeAudioHost::record_build(const StreamConfig& config) {
  std::lock_guard lock(mutex_);
  builds_.push_back(config);
}

void FakeAudioHost::record_stream(std::shared_ptr<FakeStream> stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(stream));
}

DeviceClock::TimePoint SteppedClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

WakeResult SteppedClock::wait(WakeReceiver& wake, TimePoint) {
  std::unique_lock lock(mutex_);
  // The mutex is released only in the timed wait below or on return, so the test thread sees
  // waiting_ as true only after a poll has found the channel empty.
  waiting_ = true;
  ++waits_;
  changed_.notify_all();
  for (;;) {
    // Messages go before steps. A step requested meanwhile stays pending and is taken by a later
    // wait.
    const WakeResult received = wake.try_recv();
    if (received != WakeResult::Timeout) {
      waiting_ = false;
      return received;
    }
    ++empty_polls_;
    changed_.notify_all();
    if (steps_taken_ < steps_requested_) {
      ++steps_taken_;
      now_ += advance_;
      // Marks which wait the step ended, so step() can tell the next wait from this one.
      waits_at_last_step_ = waits_;
      waiting_ = false;
      return WakeResult::Timeout;
    }
    // Wake messages arrive on the channel, not here, so look again shortly.
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

// Needs `lock` held and releases it while waiting. The limit is ten seconds of real time, after
// which the running test is marked as failed instead of hanging.
bool SteppedClock::wait_for(std::unique_lock<std::mutex>& lock, const char* what,
                            const std::function<bool()>& done) {
  if (changed_.wait_for(lock, std::chrono::seconds(10), done)) return true;
  ADD_FAILURE() << "the device thread did not " << what;
  return false;
}

void SteppedClock::step(std::chrono::milliseconds advance) {
  std::unique_lock lock(mutex_);
  if (!wait_for(lock, "wait for a step", [&] { return waiting_; })) return;
  advance_ = advance;
  const long target = ++steps_requested_;
  changed_.notify_all();
  // The pass is over once the thread waits again. If the step ends wait 3, waits_at_last_step_ is
  // 3, and only wait 4 satisfies the condition.
  wait_for(lock, "finish the stepped pass",
           [&] { return steps_taken_ >= target && waiting_ && waits_ > waits_at_last_step_; });
}

void SteppedClock::settle() {
  std::unique_lock lock(mutex_);
  // Polls made before this call do not count, since they could have missed a message sent just
  // before it.
  const long polls = empty_polls_;
  wait_for(lock, "settle", [&] { return waiting_ && empty_polls_ > polls; });
}

}  // namespace velloran::testing
