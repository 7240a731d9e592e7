/*
 * Carries counted wake messages from a sender to a receiver through state they share, guarded by a
 * mutex and a condition variable. Closing or destroying the sender closes the channel.
 */
#include <velloran/audio_wake.h>

namespace velloran {

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    // The channel held so far is closed first; otherwise its receiver would never learn that its
    // sender is gone.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

WakeSender::~WakeSender() { close(); }

void WakeSender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->ready.notify_all();
  state_.reset();
}

void WakeSender::send() const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->pending;
  }
  state_->ready.notify_one();
}

WakeResult WakeReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  const bool woke = state_->ready.wait_until(
      lock, deadline, [&] { return state_->pending > 0 || state_->closed; });
  if (!woke) return WakeResult::Timeout;
  // Pending messages come before the closed state, so wakes sent before the close are still
  // delivered.
  if (state_->pending > 0) {
    --state_->pending;
    return WakeResult::Message;
  }
  return WakeResult::Closed;
}

WakeResult WakeReceiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  if (state_->pending > 0) {
    --state_->pending;
    return WakeResult::Message;
  }
  // Timeout here means that nothing is waiting; this call does not block for a message.
  return state_->closed ? WakeResult::Closed : WakeResult::Timeout;
}

std::pair<WakeSender, WakeReceiver> wake_channel() {
  auto state = std::make_shared<detail::WakeState>();
  return {WakeSender(state), WakeReceiver(state)};
}

}  // namespace velloran
