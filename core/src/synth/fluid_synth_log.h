#pragma once

#include <string>

namespace velloran::fluid {

// Collects the errors and warnings FluidSynth logs on this thread while alive. FluidSynth's
// log handlers are process-wide: ours is installed once, at the first capture, and stays;
// it hands every message logged on a thread without a capture to the handler before it.
// Captures on different threads run side by side; a capture nested on one thread takes
// the messages until it ends.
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

  LogCapture* outer_;
  std::string first_error_;
  std::string first_warning_;
};

}  // namespace velloran::fluid
