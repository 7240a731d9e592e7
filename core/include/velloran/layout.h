#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <velloran/keys.h>

namespace velloran {

// How keys map to notes.
enum class Layout : std::uint8_t { Melodic, Chromatic };

std::string_view layout_name(Layout layout);
std::optional<Layout> layout_from_name(std::string_view name);

namespace layout {

// The key's MIDI note in the layout, before transposition and octave. Every key has
// one; callers still treat none as a key that does not sound.
std::optional<std::uint8_t> note_for(Key key, Layout layout);

}  // namespace layout
}  // namespace velloran
