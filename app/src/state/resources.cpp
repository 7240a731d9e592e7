#include <velloran/resources.h>

#include <system_error>

#include <velloran/shell.h>

namespace velloran {

std::filesystem::path resolve_resource(Shell& shell, std::string_view relative) {
  if (auto dir = shell.resource_dir()) {
    std::filesystem::path candidate = *dir / relative;
    std::error_code ec;
    const auto status = std::filesystem::status(candidate, ec);
    if (!ec && std::filesystem::exists(status)) return candidate;
  }
  return staged_resource_dir() / relative;
}

}  // namespace velloran
