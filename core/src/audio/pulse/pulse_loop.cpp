#include "pulse_loop.h"

#include <stdexcept>

#include "audio/realtime.h"

namespace velloran::pulse {

Loop::Loop() : loop_(pa_threaded_mainloop_new()) {
  if (!loop_) throw std::runtime_error("could not create the PulseAudio main loop");
  // Before the start: once running, libpulse names the calling thread instead.
  pa_threaded_mainloop_set_name(loop_, "pulse");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    throw std::runtime_error("could not start the PulseAudio main loop");
  }
  // The streams' callbacks render on this thread: at ordinary priority, a busy desktop
  // made a 256-frame stream run dry a few times a minute. The lock keeps the thread from
  // running the callback before libpulse has finished registering it.
  pa_threaded_mainloop_lock(loop_);
  pa_threaded_mainloop_once_unlocked(
      loop_, [](pa_threaded_mainloop*, void*) { (void)run_as_realtime(); }, nullptr);
  pa_threaded_mainloop_unlock(loop_);
}

Loop::~Loop() {
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

namespace {

void on_context_state(pa_context*, void* loop) { static_cast<Loop*>(loop)->signal(); }
void on_operation_state(pa_operation*, void* loop) { static_cast<Loop*>(loop)->signal(); }

bool settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

std::shared_ptr<Context> Context::connect(std::shared_ptr<Loop> loop) {
  pa_context* raw = pa_context_new(pa_threaded_mainloop_get_api(loop->get()), "Velloran");
  if (!raw) return nullptr;
  std::shared_ptr<Context> context(new Context(loop, raw));
  // Every state change wakes waiters, so a wait on an operation ends when the server goes.
  pa_context_set_state_callback(raw, on_context_state, loop.get());
  if (pa_context_connect(raw, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  while (!settled(pa_context_get_state(raw))) loop->wait();
  return context->ready() ? context : nullptr;
}

Context::~Context() {
  Lock lock(*loop_);
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
}

void Context::finish(pa_operation* operation) const {
  if (!operation) return;
  // The loop cannot finish it before we wait: we hold the lock.
  pa_operation_set_state_callback(operation, on_operation_state, loop_.get());
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!ready()) {
      pa_operation_cancel(operation);
      break;
    }
    loop_->wait();
  }
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
}

}  // namespace velloran::pulse
