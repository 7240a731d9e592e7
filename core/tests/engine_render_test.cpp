/*
 * Checks how the engine turns synthesizer samples into output: the split into blocks, volume and
 * preset gain, the limiter, the reported level and the 30-second cap on held keys. A SynthLog
 * hands the engine recording synthesizers through its factory, so a test can set their constant
 * `output`, press keys, render, and then read back both the samples and the logged calls. Time is
 * counted in rendered frames, so the frame counts decide at which block a release takes effect.
 */
#include <velloran/engine.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_harness.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velloran::testing::off;
using velloran::testing::render_frames;
using velloran::testing::SynthCall;
using velloran::testing::SynthLog;

constexpr std::uint64_t RATE = 44100;

class EngineRenderTest : public ::testing::Test {
 protected:
  // Declared before the engine, which takes its synthesizers from this log's factory, so the log
  // is built first and outlives it.
  SynthLog synths;
  Engine engine{synths.factory(), 44100};

  // One frame; returns its left sample.
  float one_frame() {
    float left = 0.0f, right = 0.0f;
    engine.render({&left, 1}, {&right, 1});
    // Fails on NaN too, since NaN compares unequal to itself.
    EXPECT_EQ(left, right);
    return left;
  }
};

TEST_F(EngineRenderTest, SplitsIntoBlocksOfAtMost64Frames) {
  synths.keys().record_renders = true;
  engine.key_down(Key::KeyA);
  std::vector<float> left(150), right(150);
  engine.render(left, right);
  std::vector<int> blocks;
  for (const SynthCall& call : synths.keys().of(SynthCall::Kind::Render)) blocks.push_back(call.a);
  EXPECT_THAT(blocks, ElementsAre(64, 64, 22));
}

TEST_F(EngineRenderTest, RendersTheShorterLengthOnly) {
  synths.keys().output = 0.1f;
  synths.keys().record_renders = true;
  engine.key_down(Key::KeyA);
  // The fill of 7.0 marks untouched samples: frames 60 to 99 of the longer buffer must keep it.
  std::vector<float> left(100, 7.0f), right(60, 7.0f);
  engine.render(left, right);
  EXPECT_THAT(synths.keys().of(SynthCall::Kind::Render), ElementsAre(SynthCall{
                                                             SynthCall::Kind::Render, 0, 60}));
  for (std::size_t i = 0; i < 60; ++i) {
    // Default key volume 0.8, the fixed factor 4.0 and piano's gain of 1.0 give 0.32, below the
    // 0.7 where the limiter starts to bend.
    ASSERT_FLOAT_EQ(left[i], 0.1f * 0.8f * 4.0f) << i;
    ASSERT_FLOAT_EQ(right[i], 0.1f * 0.8f * 4.0f) << i;
  }
  for (std::size_t i = 60; i < 100; ++i) ASSERT_EQ(left[i], 7.0f) << i;

  // `now` moved by 60: a second render's blocks start at 60.
  engine.render({left.data(), 4}, {right.data(), 4});
  EXPECT_EQ(synths.keys().frames_rendered, 64u);
}

TEST_F(EngineRenderTest, EmptyBuffersRenderNothingAndReportLevelZero) {
  synths.keys().output = 0.5f;
  engine.key_down(Key::KeyA);
  render_frames(engine, 64);
  EXPECT_GT(engine.status().level, 0.0f);
  engine.render({}, {});
  EXPECT_EQ(engine.status().level, 0.0f);
  EXPECT_EQ(synths.keys().frames_rendered, 64u);
}

TEST_F(EngineRenderTest, IdleEngineRendersSilenceAndNoSynthesizer) {
  std::vector<float> left(256, 3.0f), right(256, 3.0f);
  engine.render(left, right);
  EXPECT_THAT(left, ::testing::Each(0.0f));
  EXPECT_THAT(right, ::testing::Each(0.0f));
  for (const auto& made : synths.made) EXPECT_EQ(made.synth->frames_rendered, 0u);
  EXPECT_EQ(engine.status().level, 0.0f);
}

// Up to 0.7 a sample passes unchanged. Beyond that its magnitude becomes 0.7 + 0.3 * tanh((|x| -
// 0.7) / 0.3) with the sign kept, so 1.0 gives 0.7 + 0.3 * tanh(1).
TEST_F(EngineRenderTest, LimiterAndLevel) {
  struct Case {
    float in;
    float out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 0.0f},
      {0.3f, 0.3f},
      {0.5f, 0.5f},
      {-0.5f, -0.5f},
      {0.7f, 0.7f},
      {1.0f, 0.7f + 0.3f * std::tanh(1.0f)},  // about 0.9285
      {-2.0f, -(0.7f + 0.3f * std::tanh(1.3f / 0.3f))},  // about -0.9999
      {1000.0f, 1.0f},
      {inf, 1.0f},
      {-inf, -1.0f},
      {std::nanf(""), 0.0f},  // never passed on to the device
  };
  engine.set_key_volume(0.25f);  // 0.25 x 4.0 x piano's 1.0: the synthesizer's own samples
  engine.key_down(Key::KeyA);
  for (const Case& c : cases) {
    synths.keys().output = c.in;
    EXPECT_FLOAT_EQ(one_frame(), c.out) << c.in;
    EXPECT_FLOAT_EQ(engine.status().level, std::fabs(c.out)) << c.in;
  }
  EXPECT_NEAR(0.7f + 0.3f * std::tanh(1.0f), 0.9285f, 1e-4);
  EXPECT_NEAR(0.7f + 0.3f * std::tanh(1.3f / 0.3f), 0.9999f, 1e-4);
}

TEST_F(EngineRenderTest, TypedNotesScaleWithVolumeAndPresetGain) {
  ASSERT_TRUE(engine.set_instrument("harpsichord"));  // gain 1.5
  engine.set_key_volume(0.5f);
  synths.keys().output = 0.1f;
  engine.key_down(Key::KeyA);
  EXPECT_FLOAT_EQ(one_frame(), 0.1f * 0.5f * 4.0f * 1.5f);
}

TEST_F(EngineRenderTest, KeyHeldLongerThan30SecondsIsReleased) {
  engine.key_down(Key::KeyA);
  // First block start beyond 30 s: 1323008. Its off goes out with the next block.
  render_frames(engine, 1323008 + 64, 64);
  // The key already counts as released, but its note-off waits for the next block start.
  EXPECT_EQ(engine.status().held_notes, 0u);
  EXPECT_THAT(synths.keys().of(SynthCall::Kind::NoteOff), IsEmpty());
  render_frames(engine, 1);
  EXPECT_THAT(synths.keys().of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60)));
  engine.key_up(Key::KeyA);  // the late real release finds nothing
  // Long enough to outlast the 8 s of ringing after the note-off and to show a second one, had the
  // late release scheduled it.
  render_frames(engine, 9 * RATE);
  EXPECT_THAT(synths.keys().of(SynthCall::Kind::NoteOff), ElementsAre(off(0, 60)));
  EXPECT_TRUE(engine.is_idle());
}

TEST_F(EngineRenderTest, KeyHeldExactly30SecondsStays) {
  engine.key_down(Key::KeyA);
  render_frames(engine, 30 * RATE);
  render_frames(engine, 1);  // a block starting at exactly 30 s
  EXPECT_EQ(engine.status().held_notes, 1u);
  // The limit is strict: the block at frame 1323000 left the key held, and the one at 1323001 lets
  // it go.
  render_frames(engine, 64);
  EXPECT_EQ(engine.status().held_notes, 0u);
}

}  // namespace
}  // namespace velloran
