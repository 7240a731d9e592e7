/*
 * Checks the step from float samples to device formats at two levels. A table of inputs with their
 * expected values goes through the single-sample converters, and short stereo signals go through
 * write_frames, which interleaves them for a given channel count. The expected numbers fix the
 * scaling, the clamping, the rounding direction and what is written where there is no signal.
 */
#include <velloran/audio_samples.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velloran {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

struct Conversion {
  const char* what;
  float x;
  std::int16_t i16;
  std::uint16_t u16;
  std::uint8_t u8;
  std::int32_t i32;
};

// Signed 16-bit values scale by 32768, so 0.5 gives 16384, and 1.0 would give 32768 and is clamped
// to 32767. The unsigned formats add their midpoint: 0.5 becomes 32768 + 16384 = 49152, or 128 +
// 64 = 192. The midpoint has to be added after truncation: -0.9 of a step truncates to 0 and gives
// 32768, whereas truncating 32767.1 would give 32767.
const Conversion CONVERSIONS[] = {
    {"silence", 0.0f, 0, 32768, 128, 0},
    {"full scale", 1.0f, 32767, 65535, 255, I32_MAX},
    {"negative full scale", -1.0f, -32768, 0, 0, I32_MIN},
    {"beyond full scale", 1.5f, 32767, 65535, 255, I32_MAX},
    {"beyond negative full scale", -7.0f, -32768, 0, 0, I32_MIN},
    {"infinity", INF, 32767, 65535, 255, I32_MAX},
    {"negative infinity", -INF, -32768, 0, 0, I32_MIN},
    {"half", 0.5f, 16384, 49152, 192, 1073741824},
    {"negative half", -0.5f, -16384, 16384, 64, -1073741824},
    {"truncated toward zero", -0.9f / 32768.0f, 0, 32768, 128, -58982},
    {"just below full scale", 32767.9f / 32768.0f, 32767, 65535, 255, 2147477120},
    {"not a number", NaN, 0, 32768, 128, 0},
};

TEST(AudioSampleConversion, IntegerFormatsClampTruncateAndSilenceNaN) {
  for (const Conversion& c : CONVERSIONS) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_i16(c.x), c.i16);
    EXPECT_EQ(to_u16(c.x), c.u16);
    EXPECT_EQ(to_u8(c.x), c.u8);
    EXPECT_EQ(to_i32(c.x), c.i32);
  }
}

TEST(AudioSampleConversion, FloatFormatsPassValuesThrough) {
  for (const Conversion& c : CONVERSIONS) {
    SCOPED_TRACE(c.what);
    // NaN compares unequal even to itself, so it needs a test of its own.
    if (std::isnan(c.x)) {
      EXPECT_TRUE(std::isnan(to_f32(c.x)));
      EXPECT_TRUE(std::isnan(to_f64(c.x)));
    } else {
      // Nothing is clamped here: 1.5 and -7 come out unchanged.
      EXPECT_EQ(to_f32(c.x), c.x);
      EXPECT_EQ(to_f64(c.x), static_cast<double>(c.x));
    }
  }
}

// Writes two frames (L, R) = (0.5, 0.25) and (-0.5, 0) into a buffer prefilled with junk.
template <typename T>
std::vector<T> written(std::uint16_t channels, std::size_t samples) {
  const std::vector<float> left{0.5f, -0.5f};
  const std::vector<float> right{0.25f, 0.0f};
  // The filler 77 marks samples that write_frames did not touch.
  std::vector<T> out(samples, T(77));
  write_frames(left, right, channels, SampleBuffer(std::span<T>(out)));
  return out;
}

TEST(AudioFrameWriting, OneChannelGetsTheMonoMix) {
  // The mix is the average of both sides: (0.5 + 0.25) / 2 = 0.375, times 32768 is 12288, and
  // (-0.5 + 0) / 2 = -0.25 gives -8192.
  EXPECT_EQ(written<std::int16_t>(1, 2), (std::vector<std::int16_t>{12288, -8192}));
  // The same averages in eight bits: 128 + 48 = 176 and 128 - 32 = 96.
  EXPECT_EQ(written<std::uint8_t>(1, 2), (std::vector<std::uint8_t>{176, 96}));
}

TEST(AudioFrameWriting, ZeroChannelsCountAsOne) {
  EXPECT_EQ(written<std::int16_t>(0, 2), (std::vector<std::int16_t>{12288, -8192}));
}

TEST(AudioFrameWriting, TwoChannelsGetLeftAndRight) {
  EXPECT_EQ(written<std::int16_t>(2, 4), (std::vector<std::int16_t>{16384, 8192, -16384, 0}));
  EXPECT_EQ(written<float>(2, 4), (std::vector<float>{0.5f, 0.25f, -0.5f, 0.0f}));
}

TEST(AudioFrameWriting, FurtherChannelsGetEachFormatsSilence) {
  EXPECT_EQ(written<std::int16_t>(4, 8),
            (std::vector<std::int16_t>{16384, 8192, 0, 0, -16384, 0, 0, 0}));
  EXPECT_EQ(written<std::uint16_t>(4, 8),
            (std::vector<std::uint16_t>{49152, 40960, 32768, 32768, 16384, 32768, 32768, 32768}));
  EXPECT_EQ(written<std::uint8_t>(4, 8),
            (std::vector<std::uint8_t>{192, 160, 128, 128, 64, 128, 128, 128}));
  EXPECT_EQ(written<std::int32_t>(4, 8),
            (std::vector<std::int32_t>{1073741824, 536870912, 0, 0, -1073741824, 0, 0, 0}));
  EXPECT_EQ(written<double>(4, 8),
            (std::vector<double>{0.5, 0.25, 0.0, 0.0, -0.5, 0.0, 0.0, 0.0}));
}

TEST(AudioFrameWriting, SixtyFourBitMonoMixIsFormedInSinglePrecision) {
  // In double precision the mix would be 0.500000005; in float the small value is lost.
  const std::vector<float> left{1.0f};
  // 1e-8 is less than half the gap between 1.0 and the next float, so the sum rounds back to 1.0.
  const std::vector<float> right{1e-8f};
  std::vector<double> out(1);
  write_frames(left, right, 1, SampleBuffer(std::span<double>(out)));
  EXPECT_EQ(out[0], 0.5);
}

TEST(AudioFrameWriting, WritesNoMoreFramesThanItHasValues) {
  // Room for three stereo frames, values for two: the third frame keeps its content.
  EXPECT_EQ(written<std::int16_t>(2, 6),
            (std::vector<std::int16_t>{16384, 8192, -16384, 0, 77, 77}));
}

}  // namespace
}  // namespace velloran
