#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velloran {

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` whole to the descriptor, again after interrupts; false on any failure.
bool write_all(int fd, std::string_view bytes);

// Creates or truncates the file and writes `bytes` whole; false on any failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velloran
