#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velloran {

// One file of the page, stored brotli-compressed in the program.
struct PageAsset {
  std::string_view path;  // "/index.html"
  std::string_view mime;  // "text/html"
  std::span<const unsigned char> brotli;
};

// The widget's page, embedded at build time.
std::span<const PageAsset> page_assets();

// The asset served at `path`, or nullptr.
const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view path);

// The asset's bytes as they were before compression.
std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset);

}  // namespace velloran
