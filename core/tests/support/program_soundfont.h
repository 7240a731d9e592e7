#pragma once

// A fixture over the program's SoundFont (FluidR3_GM), for tests that render real
// instruments. Header-only: the path is known to the test programs alone.

#include <gtest/gtest.h>

#include <memory>

#include <velloran/soundbank.h>

namespace velloran::testing {

class ProgramSoundFontTest : public ::testing::Test {
 protected:
  // Loaded once per program and kept, as the program keeps its one bank.
  static void SetUpTestSuite() {
    if (bank_ != nullptr) return;
    auto loaded = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    bank_ = new std::shared_ptr<const SoundBank>(*loaded);
  }

  static const std::shared_ptr<const SoundBank>& bank() { return *bank_; }

 private:
  static inline std::shared_ptr<const SoundBank>* bank_ = nullptr;
};

}  // namespace velloran::testing
