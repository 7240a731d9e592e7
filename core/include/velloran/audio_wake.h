#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace velloran {

enum class WakeResult { Message, Timeout, Closed };

namespace detail {
struct WakeState {
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t pending = 0;
  bool closed = false;
};
}  // namespace detail

// The single sending end of a wake channel; destroying it closes the channel.
class WakeSender {
 public:
  explicit WakeSender(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  WakeSender(WakeSender&&) noexcept = default;
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();

  // Queues one empty message; any thread, under the channel's short lock; never waits
  // for the receiver and never allocates.
  void send() const;

 private:
  void close();
  std::shared_ptr<detail::WakeState> state_;
};

class WakeReceiver {
 public:
  explicit WakeReceiver(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}

  // Takes one message, waiting at most until `deadline`. Messages queued before the
  // channel closed are still delivered. The device thread only.
  WakeResult recv_until(std::chrono::steady_clock::time_point deadline);
  // Takes one message if one is waiting; Timeout when none is.
  WakeResult try_recv();

 private:
  std::shared_ptr<detail::WakeState> state_;
};

// An unbounded FIFO channel of empty messages with a single sender.
std::pair<WakeSender, WakeReceiver> wake_channel();

}  // namespace velloran
