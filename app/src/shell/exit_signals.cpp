/*
 * Moves signal handling out of the handler and into Qt's event loop: the handler writes one byte
 * to a pipe, the notifier wakes up, and its slot calls on_signal_. The write end is global because
 * a handler gets no object.
 */
#include "exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace velloran {

namespace {

// The write end of the self-pipe: the one thing a signal handler may touch.
std::atomic<int> signal_pipe{-1};

void on_exit_signal(int) {
  // The handler may interrupt code that is about to read errno, so write must not change it.
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe drops the byte without blocking, which loses nothing: the unread bytes already
    // wake the loop.
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

std::expected<std::unique_ptr<ExitSignals>, std::string> ExitSignals::install(
    std::function<void()> on_signal) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(std::string("could not create a pipe: ") + std::strerror(errno));
  }
  // Stored before the handlers are installed, so the first signal finds the pipe.
  signal_pipe.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT}) {
    if (sigaction(number, &action, nullptr) != 0) {
      return std::unexpected(std::string("could not handle a signal: ") + std::strerror(errno));
    }
  }
  return std::unique_ptr<ExitSignals>(new ExitSignals(fds[0], std::move(on_signal)));
}

ExitSignals::ExitSignals(int read_fd, std::function<void()> on_signal)
    : read_fd_(read_fd),
      notifier_(read_fd, QSocketNotifier::Read),
      on_signal_(std::move(on_signal)) {
  connect(&notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    // Empties the pipe, so signals that pile up give one call. The loop ends because the pipe is
    // non-blocking.
    while (read(read_fd_, bytes, sizeof(bytes)) > 0) {
    }
    if (on_signal_) on_signal_();
  });
}

ExitSignals::~ExitSignals() {
  // Default handling comes back before the pipe is closed, so a later signal does not write to a
  // closed descriptor.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  const int write_fd = signal_pipe.exchange(-1);
  if (write_fd >= 0) close(write_fd);
  close(read_fd_);
}

}  // namespace velloran
