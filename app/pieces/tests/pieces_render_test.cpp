// Every catalogue piece started as the program starts it, through the engine with the
// program's SoundFont, rendered offline.
#include <velloran/app_state.h>
#include <velloran/engine.h>
#include <velloran/pieces.h>
#include <velloran/soundbank.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fake_audio_host.h"
#include "piece_table.h"
#include "test_app.h"

namespace velloran {
namespace {

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t CHUNK = 8192;            // the largest buffer the engine is given
constexpr std::size_t WINDOW = RATE * 4 / 10;  // 0.4 s windows for the loudness
constexpr float LIMITER_KNEE = 0.7f;
// The loudness every piece is evened out to by its gain, and how far one may stray:
// any two pieces then lie within 6 dB of each other.
constexpr double TARGET_DB = -26.5;
constexpr double TOLERANCE_DB = 3.0;

// Loudness as the mean power of 0.4 s windows in dB of full scale, gated like broadcast
// loudness: windows below -70 dB, then those 20 dB below the mean of the rest, are left
// out, so that rests and the last release count for nothing whatever the gain.
class Loudness {
 public:
  void add(float left, float right) {
    window_ += static_cast<double>(left) * left + static_cast<double>(right) * right;
    if (++frames_ == WINDOW) {
      powers_.push_back(window_ / (2.0 * WINDOW));
      window_ = 0.0;
      frames_ = 0;
    }
  }
  double db() const {
    const double loud = gated_mean(1e-7);
    return 10.0 * std::log10(gated_mean(loud / 100.0));
  }

 private:
  double gated_mean(double gate) const {
    double sum = 0.0;
    std::size_t n = 0;
    for (double p : powers_) {
      if (p > gate) {
        sum += p;
        ++n;
      }
    }
    return n == 0 ? 1e-20 : sum / static_cast<double>(n);
  }

  double window_ = 0.0;
  std::size_t frames_ = 0;
  std::vector<double> powers_;
};

// The application state around the real engine. The audio output's device queries are
// held, so its thread never touches the engine: the test renders it itself.
class PieceRender : public ::testing::TestWithParam<PieceInfo> {
 protected:
  static void SetUpTestSuite() {
    auto loaded = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    bank_ = new std::shared_ptr<const SoundBank>(*loaded);  // loaded once, kept
  }

  void SetUp() override {
    host_->hold_queries(true);
    engine_ = std::make_shared<SharedEngine>(*bank_, RATE);
    state_ = std::make_shared<AppState>(
        AudioOutput::start(engine_, host_, std::make_shared<testing::SteppedClock>()),
        dir_ / "settings.json", testing::catalogue(), testing::pieces_dir(), engine_,
        Settings{}, LogFile{}, false, std::chrono::steady_clock::now());
  }

  void TearDown() override { host_->hold_queries(false); }

  static std::shared_ptr<const SoundBank>* bank_;
  testing::TempDir dir_;
  std::shared_ptr<testing::FakeAudioHost> host_ = std::make_shared<testing::FakeAudioHost>();
  SharedEngineHandle engine_;
  std::shared_ptr<AppState> state_;
};

std::shared_ptr<const SoundBank>* PieceRender::bank_ = nullptr;

TEST_P(PieceRender, PlaysAudiblyWithinTheLimiterAtTheCommonLoudnessAndFinishesOnTime) {
  const PieceInfo& piece = GetParam();
  const auto started = start_piece(*state_, piece.id);
  ASSERT_TRUE(started) << started.error();

  std::lock_guard lock(engine_->mutex);
  Engine& engine = engine_->engine;
  engine.set_follow_typing(false);  // no key is typed: the piece plays throughout
  const double length = engine.status().piece_length;
  ASSERT_GT(length, 0.0);

  std::vector<float> left(CHUNK), right(CHUNK);
  Loudness loudness;
  float peak = 0.0f;
  double finished_at = -1.0;
  // To the end of the piece, and one buffer past it.
  while (engine.status().piece_position < length + 0.2) {
    const double before = engine.status().piece_position;
    engine.render(left, right);
    for (std::size_t i = 0; i < CHUNK; ++i) {
      loudness.add(left[i], right[i]);
      peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    if (finished_at < 0.0 && engine.status().piece_finished) finished_at = before;
  }

  std::cout << piece.id << ": loudness " << loudness.db() << " dB, peak " << peak
            << ", gain " << piece.gain << "\n";
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, LIMITER_KNEE) << "the limiter had to bend the piece";
  EXPECT_NEAR(loudness.db(), TARGET_DB, TOLERANCE_DB);
  // Finished in the buffer in which its length passed, not before.
  ASSERT_GE(finished_at, 0.0) << "not finished at " << engine.status().piece_position;
  EXPECT_LE(finished_at, length);
  EXPECT_GE(finished_at + static_cast<double>(CHUNK) / RATE, length);
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceRender, ::testing::ValuesIn(testing::catalogue()),
                         [](const auto& param) { return param.param.id; });

}  // namespace
}  // namespace velloran
