#pragma once

#include <fluidsynth.h>

#include <mutex>
#include <string>
#include <thread>

namespace velloran::fluid {

// Collects the errors and warnings FluidSynth logs on this thread while alive. Its log
// handlers are process-wide, so captures are serialized, messages from other threads go
// to the previous handlers, and those handlers come back afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The first error logged, else the first warning; empty when neither was.
  std::string description() const;

 private:
  static void handle(int level, const char* message, void* data);

  static constexpr int LEVELS[] = {FLUID_PANIC, FLUID_ERR, FLUID_WARN};

  std::unique_lock<std::mutex> lock_;
  std::thread::id thread_;
  std::string first_error_;
  std::string first_warning_;
  fluid_log_function_t previous_[LAST_LOG_LEVEL] = {};
};

}  // namespace velloran::fluid
