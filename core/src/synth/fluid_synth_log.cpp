#include "fluid_synth_log.h"

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <mutex>

namespace velloran::fluid {

namespace {

constexpr int LEVELS[] = {FLUID_PANIC, FLUID_ERR, FLUID_WARN};

// The handler before ours, for each level. A message from another thread can reach our
// handler between FluidSynth's swap and our store of what it returned: `known` says the
// store is done, and until then the handler waits for the installer's lock.
struct Previous {
  std::atomic<fluid_log_function_t> function = nullptr;
  std::atomic<bool> known = false;
};

// Never destroyed: FluidSynth may log on some thread until the process is gone.
std::array<Previous, LAST_LOG_LEVEL>& previous_handlers() {
  static auto& handlers = *new std::array<Previous, LAST_LOG_LEVEL>();
  return handlers;
}

std::mutex& install_mutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

thread_local LogCapture* current_capture = nullptr;

}  // namespace

LogCapture::LogCapture() : outer_(current_capture) {
  static const bool installed = [] {
    std::lock_guard lock(install_mutex());
    for (int level : LEVELS) {
      Previous& previous = previous_handlers()[static_cast<std::size_t>(level)];
      previous.function.store(fluid_set_log_function(level, &handle, nullptr));
      previous.known.store(true);
    }
    return true;
  }();
  (void)installed;
  current_capture = this;
}

LogCapture::~LogCapture() { current_capture = outer_; }

std::string LogCapture::description() const {
  return first_error_.empty() ? first_warning_ : first_error_;
}

void LogCapture::handle(int level, const char* message, void*) {
  if (level < 0 || level >= LAST_LOG_LEVEL) return;
  if (LogCapture* self = current_capture) {
    std::string& slot = level == FLUID_WARN ? self->first_warning_ : self->first_error_;
    if (slot.empty() && message != nullptr) slot = message;
    return;
  }
  Previous& previous = previous_handlers()[static_cast<std::size_t>(level)];
  if (!previous.known.load()) std::lock_guard lock(install_mutex());
  // Its user data is not recoverable; FluidSynth's default handler needs none.
  if (fluid_log_function_t forward = previous.function.load()) forward(level, message, nullptr);
}

}  // namespace velloran::fluid
