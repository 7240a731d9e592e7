/*
 * Drives RenderCallback directly with sample buffers, and open_stream through a fake audio host,
 * so no sound device is needed. The callback tests fill a buffer with a marker value, render into
 * it and look at what is left, how far the scratch buffers grew, what was allocated and how the
 * thread's arithmetic behaved. The stream tests go from a device and a format to a built stream or
 * an error text, then use reference counts to see who still holds the render source.
 */
#include <velloran/audio_stream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "allocation_count.h"
#include "fake_audio_host.h"
#include "fake_render_source.h"

namespace velloran {
namespace {

using testing::FakeAudioHost;

// What a callback needs from outside: the source it pulls sound from and the counter it raises.
// Both are shared pointers, so a test can still inspect them after handing them over.
struct Rig {
  std::shared_ptr<testing::FakeRenderSource> source =
      std::make_shared<testing::FakeRenderSource>();
  CallbackCounter callbacks = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Unsigned formats rest at the middle of their range, signed and floating-point ones at zero.
template <typename T>
T silence_of() {
  if constexpr (std::is_same_v<T, std::uint16_t>) return 32768;
  if constexpr (std::is_same_v<T, std::uint8_t>) return 128;
  return T(0);
}

// Renders `frames` frames into a buffer prefilled with junk and checks every sample of
// every frame: the same non-silent value on channels 0 and 1 (or the one channel), the
// format's silence on the rest.
template <typename T>
void check_whole_frames(std::uint16_t channels, std::size_t frames) {
  SCOPED_TRACE(::testing::Message() << "channels " << channels << ", sample size " << sizeof(T));
  Rig rig;
  RenderCallback render(rig.source, rig.callbacks, channels);
  // Zero channels are laid out like one, so the buffer still has one sample for each frame.
  const std::size_t width = channels == 0 ? 1 : channels;
  const T junk = T(7);
  std::vector<T> out(frames * width, junk);
  render(SampleBuffer(std::span<T>(out)));
  const T silence = silence_of<T>();
  for (std::size_t i = 0; i < frames; ++i) {
    const T* frame = &out[i * width];
    // Differing from the junk shows that the sample was written; differing from silence shows that
    // it carries the source's sound.
    ASSERT_NE(frame[0], junk) << "frame " << i;
    ASSERT_NE(frame[0], silence) << "frame " << i;
    if (width >= 2) {
      ASSERT_EQ(frame[1], frame[0]) << "frame " << i;
    }
    for (std::size_t k = 2; k < width; ++k) ASSERT_EQ(frame[k], silence) << "frame " << i;
  }
}

TEST(AudioRenderCallback, WritesEverySampleOfEveryFrame) {
  check_whole_frames<std::int16_t>(1, 300);
  check_whole_frames<std::int16_t>(0, 300);
  check_whole_frames<float>(2, 300);
  check_whole_frames<std::uint16_t>(4, 300);
  check_whole_frames<std::uint8_t>(4, 300);
  check_whole_frames<std::int32_t>(6, 300);
  check_whole_frames<double>(1, 300);
}

TEST(AudioRenderCallback, CountsEveryCall) {
  Rig rig;
  RenderCallback render(rig.source, rig.callbacks, 2);
  std::vector<float> out(128);
  // 128 samples on two channels make 64 frames a call.
  for (int i = 0; i < 3; ++i) render(SampleBuffer(std::span<float>(out)));
  EXPECT_EQ(rig.callbacks->load(), 3u);
}

TEST(AudioRenderCallback, ScratchBuffersGrowPast8192FramesAndNeverShrink) {
  Rig rig;
  RenderCallback render(rig.source, rig.callbacks, 2);
  EXPECT_EQ(render.scratch_frames(), 8192u);
  // This uses a callback of its own to check the content of a block larger than the initial
  // scratch size; the rest of the test follows the size on `render`.
  check_whole_frames<float>(2, 10000);

  std::vector<float> big(2 * 10000, 7.0f);
  render(SampleBuffer(std::span<float>(big)));
  EXPECT_EQ(render.scratch_frames(), 10000u);
  EXPECT_EQ(std::count(big.begin(), big.end(), 7.0f), 0);

  std::vector<float> small(2 * 512, 7.0f);
  render(SampleBuffer(std::span<float>(small)));
  // The smaller block leaves the grown size in place, so a later large block needs no new growth.
  EXPECT_EQ(render.scratch_frames(), 10000u);
  EXPECT_EQ(std::count(small.begin(), small.end(), 7.0f), 0);
}

TEST(AudioRenderCallback, AllocatesNothingUpTo8192Frames) {
  Rig rig;
  RenderCallback render(rig.source, rig.callbacks, 2);
  std::vector<std::int16_t> i16(2 * 8192);
  std::vector<double> f64(2 * 8192);
  // The sizes run from one frame to the full initial scratch size, with an odd one between. Both
  // output buffers exist before counting starts, so only the two renders are measured.
  for (std::size_t frames : {1u, 64u, 256u, 1000u, 4097u, 8192u}) {
    testing::start_counting_allocations();
    render(SampleBuffer(std::span<std::int16_t>(i16.data(), 2 * frames)));
    render(SampleBuffer(std::span<double>(f64.data(), 2 * frames)));
    EXPECT_EQ(testing::stop_counting_allocations(), 0u) << frames << " frames";
  }
}

// Whether this thread's arithmetic takes a subnormal operand for zero.
bool flushes_subnormals() {
  // Volatile keeps the compiler from working out the product itself, so the processor's current
  // mode decides. The smallest subnormal times one is itself, or zero when subnormals are flushed.
  volatile float tiny = std::numeric_limits<float>::denorm_min();
  volatile float product = tiny * 1.0f;
  return product == 0.0f;
}

TEST(AudioRenderCallback, FlushesSubnormalsWhileItRendersAndRestoresAfter) {
  // The thread must start out unflushed, or the last check could not tell restoring from leaving
  // alone.
  ASSERT_FALSE(flushes_subnormals());
  Rig rig;
  bool flushed = false;
  // The hook runs inside the render call, on this same thread, and so sees the mode the callback
  // has set.
  rig.source->on_render = [&] { flushed = flushes_subnormals(); };
  RenderCallback render(rig.source, rig.callbacks, 2);
  std::vector<float> out(2 * 64);
  render(SampleBuffer(std::span<float>(out)));
  EXPECT_TRUE(flushed);
  EXPECT_FALSE(flushes_subnormals());
}

TEST(AudioOpenStream, RefusesAFormatItCannotWrite) {
  FakeAudioHost host;
  auto device = host.default_output_device();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  Rig rig;
  auto stream = open_stream(*device, StreamConfig{2, 48000, 256},
                            DeviceSampleFormat::other("i24"), rig.source, failed, rig.callbacks);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "unsupported sample format i24");
  // The refusal comes before the host is asked to build anything.
  EXPECT_TRUE(host.builds().empty());
}

TEST(AudioOpenStream, ReportsTheHostsBuildError) {
  testing::FakeDevice picky;
  picky.fixed_buffer_error = "no such buffer size";
  FakeAudioHost host(picky);
  auto device = host.default_output_device();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  Rig rig;
  // Taken before the call, so that a reference left behind by the failed build would show as a
  // higher count.
  const long source_refs = rig.source.use_count();
  auto stream = open_stream(*device, StreamConfig{2, 48000, 256},
                            DeviceSampleFormat::of(SampleFormat::I16), rig.source, failed,
                            rig.callbacks);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "could not open audio output: no such buffer size");
  EXPECT_EQ(rig.source.use_count(), source_refs);  // the callbacks' state is released
}

TEST(AudioOpenStream, BuildsAStreamThatRendersAndReportsErrors) {
  testing::FakeDevice quad;
  quad.config = OutputConfig{4, 44100, DeviceSampleFormat::of(SampleFormat::U8)};
  FakeAudioHost host(quad);
  auto device = host.default_output_device();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  Rig rig;
  auto stream = open_stream(*device, StreamConfig{4, 44100, std::nullopt},
                            DeviceSampleFormat::of(SampleFormat::U8), rig.source, failed,
                            rig.callbacks);
  ASSERT_TRUE(stream);
  auto fake = host.last_stream();
  EXPECT_EQ(fake->format, SampleFormat::U8);
  EXPECT_EQ(fake->config.channels, 4);
  EXPECT_EQ(fake->config.buffer_frames, std::nullopt);

  std::vector<std::uint8_t> out(4 * 100, 7);
  ASSERT_TRUE(fake->render(SampleBuffer(std::span<std::uint8_t>(out))));
  // Samples 2 and 3 are the channels beyond the stereo pair in the first frame, which hold
  // unsigned 8-bit silence.
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 128);
  EXPECT_EQ(rig.callbacks->load(), 1u);

  EXPECT_FALSE(failed->load());
  // An error raised by the host reaches the caller only through the shared flag.
  fake->raise_error();
  EXPECT_TRUE(failed->load());

  const long source_refs = rig.source.use_count();
  stream->reset();
  // Closing the stream gives up exactly one reference to the source, after which the fake has no
  // callback left to run.
  EXPECT_EQ(rig.source.use_count(), source_refs - 1);
  EXPECT_FALSE(fake->render(SampleBuffer(std::span<std::uint8_t>(out))));
}

}  // namespace
}  // namespace velloran
