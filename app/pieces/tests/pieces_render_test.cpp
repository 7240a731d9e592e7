// Every catalogue piece played through the engine with the program's SoundFont, offline.
#include <velloran/engine.h>
#include <velloran/midi.h>
#include <velloran/soundbank.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "piece_table.h"

namespace velloran {
namespace {

using testing::CatalogueEntry;

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t CHUNK = 8192;            // the largest buffer the engine is given
constexpr std::size_t WINDOW = RATE * 4 / 10;  // 0.4 s windows for the loudness
constexpr float LIMITER_KNEE = 0.7f;
// The loudness every piece is evened out to by its gain, and how far one may stray:
// any two pieces then lie within 6 dB of each other.
constexpr double TARGET_DB = -39.0;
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

class PieceRender : public ::testing::TestWithParam<CatalogueEntry> {
 protected:
  static void SetUpTestSuite() {
    auto loaded = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    bank_ = new std::shared_ptr<const SoundBank>(*loaded);  // loaded once, kept
  }
  static std::shared_ptr<const SoundBank>* bank_;
};

std::shared_ptr<const SoundBank>* PieceRender::bank_ = nullptr;

TEST_P(PieceRender, PlaysAudiblyWithinTheLimiterAtTheCommonLoudnessAndFinishesOnTime) {
  const CatalogueEntry& entry = GetParam();
  const auto song = load_midi(testing::read_bytes(testing::pieces_dir() / entry.file));
  ASSERT_TRUE(song) << song.error();
  const double length = (*song)->length();

  Engine engine(*bank_, RATE);
  engine.set_follow_typing(false);  // no key is typed: the piece plays throughout
  engine.play_piece(entry.id, *song, entry.gain);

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

  std::cout << entry.id << ": loudness " << loudness.db() << " dB, peak " << peak
            << ", gain " << entry.gain << "\n";
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, LIMITER_KNEE) << "the limiter had to bend the piece";
  EXPECT_NEAR(loudness.db(), TARGET_DB, TOLERANCE_DB);
  // Finished in the buffer in which its length passed, not before.
  ASSERT_GE(finished_at, 0.0) << "not finished at " << engine.status().piece_position;
  EXPECT_LE(finished_at, length);
  EXPECT_GE(finished_at + static_cast<double>(CHUNK) / RATE, length);
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceRender, ::testing::ValuesIn(testing::load_catalogue()),
                         [](const auto& param) { return param.param.id; });

}  // namespace
}  // namespace velloran
