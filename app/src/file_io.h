#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velloran {

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes `bytes` whole; false on any failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velloran
