/*
 * Reads and writes whole files through POSIX descriptors, repeating reads and writes that a signal
 * interrupts. Reading reports the system's error text, writing only success or failure.
 */
#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velloran {

namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error_text(error));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes);
  // Closes even after a failed write, and a failing close also counts as failure.
  return ::close(fd) == 0 && ok;
}

}  // namespace velloran
