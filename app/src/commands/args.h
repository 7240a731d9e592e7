#pragma once

// Reading a page command's arguments from its JSON payload, one member by name and kind.
// Errors are the reader's message; the dispatcher adds the command and argument names.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <velloran/backing.h>
#include <velloran/layout.h>

#include "json/read.h"

namespace velloran::args {

// The payload as the readers see it: a JSON value, or null for raw bytes that are not JSON.
// A JSON value that is not an object has no members.
using Payload = const JsonValue*;

std::expected<bool, std::string> read_bool(Payload payload, std::string_view name);
std::expected<std::string, std::string> read_text(Payload payload, std::string_view name);
// Any JSON number, to the nearest float; beyond the float range, an infinity.
std::expected<float, std::string> read_number(Payload payload, std::string_view name);
// "melodic", "chromatic", or {"melodic": null} and {"chromatic": null}.
std::expected<Layout, std::string> read_layout(Payload payload, std::string_view name);
// A style as a layout is read; null or an absent member is no style.
std::expected<std::optional<Style>, std::string> read_style(Payload payload, std::string_view name);

}  // namespace velloran::args
