#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The engine's measures of time, shared by its set-up and its render path.
namespace velloran::engine_timing {

// A frame time that never comes: what is still to sound has no end yet.
inline constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
// How long after the last key a following background keeps playing.
inline constexpr std::uint64_t FOLLOW_WINDOW_S = 15;
// How long a synthesizer is still rendered after its last note, for the release to ring out.
inline constexpr std::uint64_t TAIL_S = 8;

}  // namespace velloran::engine_timing
