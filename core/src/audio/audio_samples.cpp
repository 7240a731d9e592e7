/*
 * Converts rendered float samples to the device's sample type and interleaves them. `write_frames`
 * visits the buffer's actual type, and `write_typed` picks the matching conversion through the
 * `convert` specializations.
 */
#include <velloran/audio_samples.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velloran {

namespace {

template <typename T>
T convert(float x);
template <>
std::int16_t convert(float x) { return to_i16(x); }
template <>
std::uint16_t convert(float x) { return to_u16(x); }
template <>
std::uint8_t convert(float x) { return to_u8(x); }
template <>
std::int32_t convert(float x) { return to_i32(x); }
template <>
float convert(float x) { return to_f32(x); }
template <>
double convert(float x) { return to_f64(x); }

template <typename T>
void write_typed(std::span<const float> left, std::span<const float> right,
                 std::size_t channels, std::span<T> out) {
  // The shortest of the three spans sets the limit: 512 output samples on 2 channels take at most
  // 256 frames.
  const std::size_t frames = std::min({out.size() / channels, left.size(), right.size()});
  // Converted rather than plain zero because unsigned formats rest at their middle: 128 for U8,
  // 32768 for U16.
  const T silence = convert<T>(0.0f);
  T* sample = out.data();
  if (channels == 1) {
    // Halving the sum keeps two full-scale sides within range: (1 + 1) * 0.5 = 1.
    for (std::size_t i = 0; i < frames; ++i) *sample++ = convert<T>((left[i] + right[i]) * 0.5f);
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    *sample++ = convert<T>(left[i]);
    *sample++ = convert<T>(right[i]);
    for (std::size_t k = 2; k < channels; ++k) *sample++ = silence;
  }
}

}  // namespace

std::int16_t to_i16(float x) {
  const float v = x * 32768.0f;
  // NaN passes through a clamp, and casting it to an integer is undefined, so it becomes silence
  // first.
  if (std::isnan(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::uint16_t to_u16(float x) {
  // Flipping the top bit shifts the signed range up by 32768: -32768 becomes 0, 0 becomes 32768
  // and 32767 becomes 65535.
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(x)) ^ 0x8000u);
}

std::uint8_t to_u8(float x) {
  const float v = x * 128.0f;
  if (std::isnan(v)) return 128;
  // The cast truncates toward zero before the offset is added: -1.0 gives 0, 0.5 gives 192, and
  // 1.0 is clamped to 127 and gives 255.
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(v, -128.0f, 127.0f)) + 128);
}

std::int32_t to_i32(float x) {
  const float v = x * 2147483648.0f;
  if (std::isnan(v)) return 0;
  // 2^31 is exact in float; every float below it converts without overflow.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void write_frames(std::span<const float> left, std::span<const float> right,
                  std::uint16_t channels, const SampleBuffer& out) {
  // Zero channels count as one, since `write_typed` divides by the count.
  const std::size_t count = channels == 0 ? 1 : channels;
  std::visit([&](auto samples) { write_typed(left, right, count, samples); }, out);
}

}  // namespace velloran
