// The engine over FluidSynth and the program's SoundFont.
#include <velloran/engine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "program_soundfont.h"

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BUFFER = 512;

class EngineFluidTest : public testing::ProgramSoundFontTest {
 protected:
  // Renders `seconds` in device-sized buffers; returns the loudest sample, checking
  // that no buffer's level goes above 1.0.
  float render_peak(Engine& engine, double seconds) {
    float peak = 0.0f;
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    for (std::size_t done = 0; done < frames; done += BUFFER) {
      engine.render(left_, right_);
      float buffer_peak = 0.0f;
      for (std::size_t i = 0; i < BUFFER; ++i) {
        buffer_peak = std::max({buffer_peak, std::abs(left_[i]), std::abs(right_[i])});
      }
      EXPECT_EQ(engine.status().level, buffer_peak);
      EXPECT_LE(buffer_peak, 1.0f);
      peak = std::max(peak, buffer_peak);
    }
    return peak;
  }

  std::vector<float> left_ = std::vector<float>(BUFFER);
  std::vector<float> right_ = std::vector<float>(BUFFER);
};

TEST_F(EngineFluidTest, TypedNoteSoundsAndFadesAfterItsRelease) {
  Engine engine(bank(), RATE);
  ASSERT_TRUE(engine.key_down(Key::KeyA));
  EXPECT_GT(render_peak(engine, 0.5), 0.02f);
  engine.key_up(Key::KeyA);
  render_peak(engine, 3.0);  // the note-off at 0.9 s, then its release
  // Silent well before the keys synthesizer stops being rendered, 8 s after the off.
  EXPECT_LT(render_peak(engine, 5.0), 1e-4f);
  render_peak(engine, 1.0);
  EXPECT_TRUE(engine.is_idle());
  EXPECT_EQ(render_peak(engine, 0.1), 0.0f);
}

TEST_F(EngineFluidTest, ManyLoudNotesStayWithinTheLimiter) {
  Engine engine(bank(), RATE);
  engine.set_key_volume(1.5f);
  ASSERT_TRUE(engine.set_instrument("accordion"));  // the loudest gain, 2.2
  for (Key key : {Key::KeyZ, Key::KeyX, Key::KeyC, Key::KeyA, Key::KeyS, Key::KeyD,
                  Key::KeyQ, Key::KeyW, Key::KeyE, Key::Space, Key::ShiftLeft, Key::Tab}) {
    engine.key_down(key);
  }
  const float peak = render_peak(engine, 1.0);
  EXPECT_GT(peak, 0.7f);  // the limiter had work to do
  EXPECT_LT(peak, 1.0f);
}

TEST_F(EngineFluidTest, AccompanimentAndPieceAreAudible) {
  Engine engine(bank(), RATE);
  engine.set_follow_typing(false);
  engine.set_backing(Style::Jazz);
  EXPECT_GT(render_peak(engine, 3.0), 0.01f);

  auto song = std::make_shared<MidiSong>(
      std::vector<MidiEvent>{{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}});
  engine.play_piece("one", song, 1.0f);
  EXPECT_GT(render_peak(engine, 1.0), 0.01f);
  EXPECT_TRUE(engine.status().piece_finished);
}

}  // namespace
}  // namespace velloran
