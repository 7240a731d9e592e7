#include "fluid_synth_log.h"

namespace velloran::fluid {

namespace {
std::mutex& capture_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

LogCapture::LogCapture() : lock_(capture_mutex()), thread_(std::this_thread::get_id()) {
  for (int level : LEVELS) previous_[level] = fluid_set_log_function(level, &handle, this);
}

LogCapture::~LogCapture() {
  // The previous handlers' user data is not recoverable; the default handler needs none.
  for (int level : LEVELS) fluid_set_log_function(level, previous_[level], nullptr);
}

std::string LogCapture::description() const {
  return first_error_.empty() ? first_warning_ : first_error_;
}

void LogCapture::handle(int level, const char* message, void* data) {
  auto* self = static_cast<LogCapture*>(data);
  if (std::this_thread::get_id() != self->thread_) {
    if (self->previous_[level] != nullptr) self->previous_[level](level, message, nullptr);
    return;
  }
  std::string& slot = level == FLUID_WARN ? self->first_warning_ : self->first_error_;
  if (slot.empty() && message != nullptr) slot = message;
}

}  // namespace velloran::fluid
