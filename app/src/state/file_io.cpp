#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velloran {

namespace {

// Links followed at most, as the kernel does for a path.
constexpr int MAX_LINKS = 40;

std::string error_text(int error) { return std::generic_category().message(error); }

std::unexpected<FileError> fail(int error) { return std::unexpected(FileError{error}); }

// Reads the descriptor to its end.
std::expected<std::string, int> read_to_end(const UniqueFd& fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::string FileError::text() const { return error ? error_text(error) : "not a regular file"; }

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(error_text(errno));
  auto text = read_to_end(fd);
  if (!text) return std::unexpected(error_text(text.error()));
  return std::move(*text);
}

std::expected<UniqueFd, FileError> open_regular(const std::filesystem::path& path, int flags,
                                                mode_t mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
  // ENXIO: a FIFO that nobody reads, or a socket.
  if (!fd) return fail(errno == ENXIO ? 0 : errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(0);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0) return fail(errno);
  return fd;
}

std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path) {
  auto fd = open_regular(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  auto text = read_to_end(*fd);
  if (!text) return fail(text.error());
  return std::move(*text);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, FileError> write_new_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
  // What cannot be removed (a folder) makes the exclusive open below fail.
  (void)::unlink(path.c_str());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return fail(errno);
  int error = 0;
  if (!write_all(fd.get(), bytes) || ::fdatasync(fd.get()) != 0) error = errno;
  // A failed close can be the first word of a failed write.
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  if (error) return fail(error);
  return {};
}

std::expected<void, FileError> sync_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  return {};
}

std::filesystem::path follow_links(std::filesystem::path path) {
  for (int links = 0; links < MAX_LINKS; ++links) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace velloran
