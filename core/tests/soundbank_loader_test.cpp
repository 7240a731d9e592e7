// The loader finds the file it reads by the number in the font's name, and by nothing
// else: a name is never taken for an address.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sf2_fixture.h"
#include "synth/soundbank_loader.h"

namespace velloran {
namespace {

// Without FluidSynth's own API lock, as the program's synthesizers run: their callers
// hold the engine's mutex.
fluid_settings_t* unlocked_settings() {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  return settings;
}

class SoundbankLoader : public ::testing::Test {
 protected:
  SoundbankLoader() : settings(unlocked_settings()), synth(new_fluid_synth(settings)) {}
  ~SoundbankLoader() override {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }

  int load(const std::vector<std::uint8_t>& bytes) {
    return fluid::load_font(synth, bytes.size(), [&](std::uint64_t offset, std::span<std::uint8_t> out) {
      if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
      std::memcpy(out.data(), bytes.data() + offset, out.size());
      return true;
    });
  }

  fluid_settings_t* settings;
  fluid_synth_t* synth;
};

TEST_F(SoundbankLoader, OpensNoFontByANameItDidNotRegister) {
  ASSERT_NE(load(testing::make_test_soundfont()), FLUID_FAILED);
  fluid_set_log_function(FLUID_ERR, nullptr, nullptr);  // the refusals below are expected
  for (const char* name : {"/dev/null/velloran-soundbank-1",  // that load is over
                           "/dev/null/velloran-soundbank-1@1",
                           "/dev/null/velloran-soundbank-@7f0000001000",
                           "/dev/null/velloran-soundbank-99999999999999999999",
                           "/dev/null/velloran-soundbank-"}) {
    EXPECT_EQ(fluid_synth_sfload(synth, name, 1), FLUID_FAILED) << name;
  }
}

// FluidSynth parses the tables in reads of one to four bytes; served one by one from the
// file they cost a system call each (some 80,000 for the shipped SoundFont).
TEST_F(SoundbankLoader, ReadsTheShippedSoundFontInFewLargeReads) {
  std::ifstream in(VELLORAN_SOUNDFONT_PATH, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  std::size_t reads = 0;
  const int id = fluid::load_font(synth, size, [&](std::uint64_t offset, std::span<std::uint8_t> out) {
    ++reads;
    in.seekg(static_cast<std::streamoff>(offset));
    return bool(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
  });
  ASSERT_NE(id, FLUID_FAILED);
  EXPECT_LT(reads, 1000u) << reads << " reads";
}

}  // namespace
}  // namespace velloran
