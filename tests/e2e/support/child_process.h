#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace velloran::testing {

// Ends a child of this process: SIGTERM, then SIGKILL when it has not gone within 3 s.
void end_child(pid_t pid);

// Reads from `fd` up to its first newline; none when the line is not complete within
// `limit` or the writer closed first. The newline is dropped.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit);

}  // namespace velloran::testing
