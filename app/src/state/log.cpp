#include <velloran/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

#include "file_io.h"

namespace velloran {

namespace {

constexpr off_t LOG_LIMIT = 1'000'000;

std::uint64_t millis_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

std::expected<LogFile, std::string> open_log(const std::filesystem::path& path) {
  struct stat st {};
  const bool too_big = ::stat(path.c_str(), &st) == 0 && st.st_size > LOG_LIMIT;
  auto fd = open_regular(path, O_WRONLY | O_CREAT | (too_big ? O_TRUNC : O_APPEND), 0666);
  if (!fd) return std::unexpected(fd.error().text());
  return std::expected<LogFile, std::string>(std::in_place, std::move(*fd));
}

// Any thread; holds the log mutex for the whole line, so lines never interleave.
void write_log_line(LogFile& log, std::string_view message) {
  std::lock_guard lock(log.mutex_);
  if (!log.fd_) return;
  char stamp[24];
  const auto [end, ec] = std::to_chars(stamp, stamp + sizeof stamp, millis_since_epoch());
  std::string line(stamp, end);
  line.reserve(line.size() + message.size() + 2);
  line += ' ';
  line += message;
  line += '\n';
  (void)write_all(log.fd_.get(), line);
}

}  // namespace velloran
