#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velloran::testing {

struct NullSink {
  std::string name;
  std::string format;  // PulseAudio's name: "s16le", "float32le", "s24le", "u8", ...
  int channels = 2;
  std::uint32_t rate = 48000;
  std::string description;
};

// A private PulseAudio server with null sinks, run as a child process with its own
// runtime folder. It points this process's clients at itself (PULSE_SERVER) and is
// stopped, or killed, when destroyed. Works for root and for ordinary users.
class PulseServer {
 public:
  explicit PulseServer(std::vector<NullSink> sinks);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and makes the first sink the default; false if it did not come up.
  bool start();
  void stop();
  bool running() const { return pid_ > 0; }

  // Runs pactl against this server; true when it succeeded.
  bool pactl(const std::vector<std::string>& args) const;
  bool set_default_sink(const std::string& name) const { return pactl({"set-default-sink", name}); }

  // The server's log, for failure messages.
  std::string log() const;

 private:
  std::vector<NullSink> sinks_;
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// Records a sink's monitor as interleaved float frames (parec) until destroyed.
class MonitorRecorder {
 public:
  MonitorRecorder(const std::string& sink, std::uint32_t rate, int channels = 1);
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // Frames recorded so far.
  std::size_t size() const;
  // Root mean square of one channel over frames `from` to `to` (clamped to what arrived).
  double rms(std::size_t from, std::size_t to, int channel = 0) const;
  // Waits until at least `frames` frames have arrived; false after a time-out.
  bool wait_for(std::size_t frames, std::chrono::milliseconds limit) const;

 private:
  void read_loop();

  int channels_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<float> samples_;
};

}  // namespace velloran::testing
