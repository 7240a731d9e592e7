#include <velloran/backing.h>
#include <velloran/soundbank.h>
#include <velloran/synth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BLOCK = BLOCK_FRAMES;
constexpr int POLYPHONY = 64;  // what the engine gives its backing synthesizer
// The engine's background factor at the default backing volume 0.45: 0.45 x 3.0.
constexpr float DEFAULT_BACKGROUND = 0.45f * 3.0f;

struct Level {
  float peak = 0.0f;  // of the synthesizer's own output
  double rms = 0.0;
};

// FluidR3_GM is large: one load for the whole program.
class BackingThroughFluidSynth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(VELLORAN_SOUNDFONT_PATH, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << VELLORAN_SOUNDFONT_PATH;
    bytes_ = std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    auto bank = load_soundfont(bytes_);
    ASSERT_TRUE(bank.has_value()) << bank.error();
    bank_ = *bank;
  }
  static void TearDownTestSuite() {
    bank_.reset();
    bytes_.clear();
  }

  static std::vector<std::uint8_t> bytes_;
  static std::shared_ptr<const SoundBank> bank_;
};

std::vector<std::uint8_t> BackingThroughFluidSynth::bytes_;
std::shared_ptr<const SoundBank> BackingThroughFluidSynth::bank_;

// As the engine drives it: advance one block, then render that block.
Level render_style(Style style, Synth& synth, double seconds) {
  Backing backing(style, RATE, synth);
  std::array<float, BLOCK> left{}, right{};
  Level level;
  double energy = 0.0;
  const auto blocks = static_cast<std::size_t>(seconds * RATE / BLOCK);
  for (std::size_t b = 0; b < blocks; ++b) {
    backing.advance(BLOCK, synth);
    synth.render(left, right);
    for (std::size_t i = 0; i < BLOCK; ++i) {
      level.peak = std::max({level.peak, std::abs(left[i]), std::abs(right[i])});
      energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
  }
  level.rms = std::sqrt(energy / (2.0 * double(blocks * BLOCK)));
  return level;
}

TEST_F(BackingThroughFluidSynth, EveryStyleIsAudibleAndStaysBelowFullScaleForTwentySeconds) {
  ASSERT_TRUE(bank_);
  // Synthesizers of one bank share its presets and their sample use counts, so they are
  // driven from one thread at a time, as the engine's mutex does.
  std::array<Level, STYLE_COUNT> levels;
  for (std::size_t i = 0; i < STYLE_COUNT; ++i) {
    auto synth = make_fluid_synth(bank_, RATE, POLYPHONY);
    ASSERT_TRUE(synth);
    levels[i] = render_style(static_cast<Style>(i), *synth, 20.0);
  }

  for (std::size_t i = 0; i < STYLE_COUNT; ++i) {
    const Style style = static_cast<Style>(i);
    const std::string name(style_name(style));
    const float mixed = levels[i].peak * style_table(style).gain * DEFAULT_BACKGROUND;
    std::printf("%-10s synth peak %.3f  rms %.4f  peak into the limiter at volume 0.45: %.3f\n",
                name.c_str(), levels[i].peak, levels[i].rms, mixed);
    RecordProperty(name + "_peak", std::to_string(levels[i].peak));
    RecordProperty(name + "_mixed_peak", std::to_string(mixed));
    EXPECT_GT(levels[i].rms, 0.002) << name << " is too quiet to hear";
    EXPECT_LT(mixed, 1.0f) << name << " would clip before the limiter at the default volume";
  }
}

}  // namespace
}  // namespace velloran
