#pragma once

#include <cstdint>
#include <span>

#include <velloran/audio_host.h>

namespace velloran {

// One float sample (nominally -1 to 1) in each device format. The integer formats
// clamp the scaled value, truncate toward zero and give silence for not-a-number.
std::int16_t to_i16(float x);
std::uint16_t to_u16(float x);
std::uint8_t to_u8(float x);
std::int32_t to_i32(float x);
inline float to_f32(float x) { return x; }
inline double to_f64(float x) { return x; }

// Fills every whole frame of `out` (at most left.size() frames): a one-channel device gets
// the mono mix (L + R) / 2, otherwise channel 0 is L, channel 1 is R and every further
// channel is silence. A channel count of 0 counts as 1.
void write_frames(std::span<const float> left, std::span<const float> right,
                  std::uint16_t channels, const SampleBuffer& out);

}  // namespace velloran
