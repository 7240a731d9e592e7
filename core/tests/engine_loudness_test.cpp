// How loud the engine plays through FluidSynth and the program's SoundFont, at the
// default volumes.
#include <velloran/engine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "program_soundfont.h"

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BUFFER = 512;

class EngineLoudnessTest : public testing::ProgramSoundFontTest {
 protected:
  std::unique_ptr<Engine> engine() const { return std::make_unique<Engine>(bank(), RATE); }

  // The loudest sample of `seconds` rendered in device-sized buffers.
  float render_peak(Engine& engine, double seconds) {
    float peak = 0.0f;
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    for (std::size_t done = 0; done < frames; done += BUFFER) {
      engine.render(left_, right_);
      peak = std::max(peak, engine.status().level);
    }
    return peak;
  }

  // Shown with the results, so that a run tells the levels it measured.
  static void report(const char* what, float peak) {
    std::printf("%-40s peak %.3f (%.1f dBFS)\n", what, double(peak),
                20.0 * std::log10(double(peak)));
  }

  std::vector<float> left_ = std::vector<float>(BUFFER);
  std::vector<float> right_ = std::vector<float>(BUFFER);
};

TEST_F(EngineLoudnessTest, OnePianoKeyAtTheDefaultVolumePeaksBetweenMinus12AndMinus6Dbfs) {
  auto e = engine();
  ASSERT_TRUE(e->key_down(Key::KeyA));
  const float peak = render_peak(*e, 1.5);
  report("piano key", peak);
  EXPECT_GE(peak, 0.25f);
  EXPECT_LE(peak, 0.5f);
}

TEST_F(EngineLoudnessTest, AnEightKeyChordWithJazzBendsInTheLimiterWithoutClipping) {
  auto e = engine();
  e->set_backing(Style::Jazz);
  for (Key key : {Key::KeyA, Key::KeyS, Key::KeyD, Key::KeyF, Key::KeyG, Key::KeyH,
                  Key::KeyJ, Key::KeyK}) {
    ASSERT_TRUE(e->key_down(key));
  }
  const float peak = render_peak(*e, 8.0);
  report("eight keys with jazz", peak);
  EXPECT_LE(peak, 0.98f);
}

TEST_F(EngineLoudnessTest, EveryStyleAtTheDefaultBackgroundVolumePeaksAtLeastATenth) {
  for (const StyleInfo& style : STYLES) {
    auto e = engine();
    e->set_backing(style.id);
    const float peak = render_peak(*e, 10.0);
    report(std::string(style.name).c_str(), peak);
    EXPECT_GE(peak, 0.1f) << style.name;
  }
}

// With FluidR3_GM the presets' middle C spans about 16 dB, from the vibraphone up to the
// pads that the limiter tops; a preset that falls silent or jumps out lands outside.
TEST_F(EngineLoudnessTest, ThePresetsOnMiddleCAreWithinEighteenDecibelsOfEachOther) {
  float loudest = 0.0f, quietest = 1.0f;
  const Instrument* loud = nullptr;
  const Instrument* quiet = nullptr;
  for (const Instrument& preset : INSTRUMENTS) {
    auto e = engine();
    ASSERT_TRUE(e->set_instrument(preset.id));
    e->set_transpose(60 - int(e->key_note(Key::KeyA).value()));
    ASSERT_EQ(e->key_note(Key::KeyA), 60) << preset.id;
    ASSERT_TRUE(e->key_down(Key::KeyA));
    const float peak = render_peak(*e, 1.5);
    if (peak > loudest) {
      loudest = peak;
      loud = &preset;
    }
    if (peak < quietest) {
      quietest = peak;
      quiet = &preset;
    }
  }
  ASSERT_NE(loud, nullptr);
  ASSERT_NE(quiet, nullptr);
  report(("loudest preset, " + std::string(loud->id)).c_str(), loudest);
  report(("quietest preset, " + std::string(quiet->id)).c_str(), quietest);
  EXPECT_LE(20.0 * std::log10(double(loudest) / double(quietest)), 18.0)
      << loud->id << " against " << quiet->id;
}

}  // namespace
}  // namespace velloran
