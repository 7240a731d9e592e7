#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

namespace velloran::pulse {

// libpulse's threaded main loop; its thread runs every callback with the loop lock held.
class Loop {
 public:
  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  pa_threaded_mainloop* get() const { return loop_; }
  // Blocks until a callback signals. Only with the lock held exactly once (the lock is
  // recursive, and a wait releases one level), never on the loop thread.
  void wait() const { pa_threaded_mainloop_wait(loop_); }
  void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  pa_threaded_mainloop* loop_;
};

// The loop lock (recursive) for the scope.
class Lock {
 public:
  explicit Lock(const Loop& loop) : loop_(loop.get()) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// One connection to the server. Once failed it stays failed; the host makes a new one.
class Context {
 public:
  // None when no server answers. With the lock held.
  static std::shared_ptr<Context> connect(std::shared_ptr<Loop> loop);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  pa_context* get() const { return context_; }
  const std::shared_ptr<Loop>& loop() const { return loop_; }
  // With the lock held.
  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }
  // Waits for `operation` to finish or be cancelled, then releases it; with the lock held.
  void finish(pa_operation* operation) const;

 private:
  Context(std::shared_ptr<Loop> loop, pa_context* context)
      : loop_(std::move(loop)), context_(context) {}

  std::shared_ptr<Loop> loop_;
  pa_context* context_;
};

}  // namespace velloran::pulse
