#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <velloran/unique_fd.h>

namespace velloran {

// velloran.log behind the log mutex; closed when opening failed, and then every write
// does nothing.
class LogFile {
 public:
  LogFile() = default;
  explicit LogFile(UniqueFd fd) : fd_(std::move(fd)) {}
  // Only while no other thread can reach either object.
  LogFile(LogFile&& other) noexcept : fd_(std::move(other.fd_)) {}
  LogFile& operator=(LogFile&&) = delete;

  bool is_open() const { return bool(fd_); }

 private:
  friend void write_log_line(LogFile& log, std::string_view message);
  std::mutex mutex_;
  UniqueFd fd_;
};

// Opens `path` for appending, emptying it first when it holds more than 1,000,000 bytes;
// creates it with mode 0666 before the umask. Only a regular file is taken, and a FIFO or
// device never blocks the call; otherwise the reason as the system's error text.
std::expected<LogFile, std::string> open_log(const std::filesystem::path& path);

// Appends "{milliseconds since the epoch} {message}\n" unbuffered; never fails.
void write_log_line(LogFile& log, std::string_view message);

// A formatted message.
inline void write_log(LogFile& log, std::string message) { write_log_line(log, message); }

// A literal message.
template <std::size_t N>
void write_log(LogFile& log, const char (&message)[N]) {
  write_log_line(log, std::string_view(message, N - 1));
}

}  // namespace velloran
