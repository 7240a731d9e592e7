#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <velloran/unique_fd.h>

namespace velloran {

// Why a file could not be opened, read or written.
struct FileError {
  // The system's error number; 0 when the path names something other than a regular file.
  int error = 0;
  // The system's error text, or "not a regular file".
  std::string text() const;
};

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Opens `path` (open(2) `flags` and `mode`, close-on-exec) without blocking on a FIFO or
// device, and keeps it only when it is a regular file; the descriptor then blocks as usual.
// Links are followed unless `flags` holds O_NOFOLLOW.
std::expected<UniqueFd, FileError> open_regular(const std::filesystem::path& path, int flags,
                                                mode_t mode = 0);

// The whole of a regular file, never blocking on anything else.
std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path);

// Writes `bytes` whole to the descriptor, again after interrupts; false on any failure,
// with errno telling why.
bool write_all(int fd, std::string_view bytes);

// Makes `path` afresh, never through a link (whatever is left there is removed first),
// writes `bytes` whole and flushes them to the disk.
std::expected<void, FileError> write_new_file(const std::filesystem::path& path,
                                              std::string_view bytes);

// Flushes a folder's entries, such as a rename in it, to the disk; the empty path is the
// current folder.
std::expected<void, FileError> sync_folder(const std::filesystem::path& folder);

// The file that `path` names once a chain of symbolic links at it is followed (a relative
// target counts from its link's folder); `path` itself when it is no link, and the last
// link when the chain does not end.
std::filesystem::path follow_links(std::filesystem::path path);

}  // namespace velloran
