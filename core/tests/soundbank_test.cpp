/*
 * Checks that a SoundFont loads from bytes in memory or from a file, or is refused with an error
 * that says why. Refusals go through expect_refused; where the sound matters, a synthesizer is
 * built from the bank and judged by the peak of its output. The file tests share a fixture that
 * supplies a temporary path, and the last test plays the font at VELLORAN_SOUNDFONT_PATH.
 */
#include <velloran/soundbank.h>
#include <velloran/synth.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "sf2_fixture.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace velloran::testing;

constexpr char PREFIX[] = "could not read SoundFont: ";

// The ASSERT returns before error() is read, which is allowed only when the bank holds no value.
// The message must go on past the prefix.
void expect_refused(const std::expected<std::shared_ptr<const SoundBank>, std::string>& bank,
                    const std::string& what) {
  ASSERT_FALSE(bank.has_value()) << what;
  EXPECT_THAT(bank.error(), StartsWith(PREFIX)) << what;
  EXPECT_GT(bank.error().size(), std::string(PREFIX).size()) << what << ": no description";
}

// Peak of the left channel over `blocks` 64-frame blocks.
float peak(Synth& synth, int blocks) {
  float left[64], right[64], p = 0.0f;
  for (int b = 0; b < blocks; ++b) {
    // Rendering moves the synthesizer on, so a second call to peak() measures only what follows
    // the first.
    synth.render(left, right);
    for (float v : left) p = std::max(p, std::fabs(v));
  }
  return p;
}

TEST(LoadSoundfont, RefusesUnreadableFilesWithTheReadersDescription) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Taken from the whole default font, so the cuts at size - 60 and size - 1 stay near its end if
  // the fixture's font changes length.
  const std::size_t size = make_test_soundfont().size();
  TestSoundFontOptions compressed;
  compressed.version_major = 3;
  TestSoundFontOptions compressed_version_last = compressed;
  compressed_version_last.version_last = true;
  const Case cases[] = {
      {"garbage", std::vector<std::uint8_t>(4096, 0x5A)},
      {"header only", truncated_test_soundfont(12)},
      {"cut in INFO", truncated_test_soundfont(40)},
      {"cut in sample data", truncated_test_soundfont(2000)},
      {"cut in preset data", truncated_test_soundfont(size - 60)},
      {"one byte short", truncated_test_soundfont(size - 1)},
      {"wrong RIFF form", test_soundfont_with_form("WAVE")},
      {"no sample data", test_soundfont_without_chunk("smpl")},
      {"no preset headers", test_soundfont_without_chunk("phdr")},
      {"no instrument generators", test_soundfont_without_chunk("igen")},
      {"no sample headers", test_soundfont_without_chunk("shdr")},
      {"compressed samples", make_test_soundfont(compressed)},
      {"compressed samples, version named last", make_test_soundfont(compressed_version_last)},
  };
  for (const Case& c : cases) expect_refused(load_soundfont(c.bytes), c.what);
}

TEST(LoadSoundfont, LoadsAVersionTwoFontWhereverTheVersionStands) {
  TestSoundFontOptions options;
  // The same placement with major version 3 is refused above, so the version decides, not where it
  // stands.
  options.version_last = true;
  auto bank = load_soundfont(make_test_soundfont(options));
  ASSERT_TRUE(bank.has_value()) << bank.error();
}

TEST(LoadSoundfont, EmptyBytesEndTooEarly) {
  auto bank = load_soundfont({});
  expect_refused(bank, "empty");
  EXPECT_THAT(bank.error(), HasSubstr("ends too early"));
}

TEST(LoadSoundfont, LoadsAfterAFailedLoad) {
  ASSERT_FALSE(load_soundfont(truncated_test_soundfont(2000)).has_value());
  auto bank = load_soundfont(make_test_soundfont());
  ASSERT_TRUE(bank.has_value()) << bank.error();
  // has_value() alone would also accept a null pointer held as the value.
  EXPECT_NE(*bank, nullptr);
}

class LoadSoundfontFile : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time from sharing a file.
  std::string path = ::testing::TempDir() + "velloran-soundbank-test-" +
                     std::to_string(::getpid()) + ".sf2";

  void write(const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a test loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(LoadSoundfontFile, RefusesAMissingOrBrokenFile) {
  auto missing = load_soundfont_file(path);
  expect_refused(missing, "missing");
  EXPECT_THAT(missing.error(), HasSubstr(path));
  write(truncated_test_soundfont(2000));
  expect_refused(load_soundfont_file(path), "truncated");
}

// The file is read once; synthesizers built later get the samples from the bank.
TEST_F(LoadSoundfontFile, LoadsAFileWhoseSamplesLaterSynthesizersPlay) {
  write(make_test_soundfont());
  auto bank = load_soundfont_file(path);
  ASSERT_TRUE(bank.has_value()) << bank.error();
  // With the name gone before the synthesizer is built, nothing later can open the file by its
  // path; a descriptor already open could still read it.
  std::remove(path.c_str());
  auto synth = make_fluid_synth(*bank, 44100, 96);
  synth->note_on(0, TEST_SINE_KEY, 100);
  EXPECT_GT(peak(*synth, 100), 0.01f);
}

// Reading ahead asks for presets by number; a font may have none of them, not even the
// fallbacks (bank 0 program 0, the first drum kit), and the ones it has still play.
TEST_F(LoadSoundfontFile, ReadingAheadPresetsTheFontLacksChangesNothing) {
  TestSoundFontOptions options;
  options.presets = {{"Sine Fifth", 0, 1, TestSample::Sine, 7}};
  write(make_test_soundfont(options));
  auto bank = load_soundfont_file(path);
  ASSERT_TRUE(bank.has_value()) << bank.error();
  // Only the last of these is in the font; the other program and the drum kit are missing.
  const PresetId presets[] = {{0, 5}, {PERCUSSION_BANK, 3}, {0, 1}};
  prefetch_presets(**bank, presets);
  hold_presets(**bank, presets);
  auto synth = make_fluid_synth(*bank, 44100, 96);
  // The font has no program 0, so the test selects program 1 before its note.
  synth->channel_message(0, 0xC0, 1, 0);
  synth->note_on(0, TEST_SINE_KEY, 100);
  EXPECT_GT(peak(*synth, 100), 0.01f);
}

TEST(LoadSoundfontGeneralMidi, LoadsTheShippedSoundFontAndPlaysIt) {
  auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  ASSERT_TRUE(bank.has_value()) << bank.error();
  auto synth = make_fluid_synth(*bank, 44100, 96);
  // Silence before the notes shows that the peak checked below comes from them. Its 200 blocks are
  // 12800 frames, about 0.29 s.
  EXPECT_LT(peak(*synth, 10), 1e-6f);
  synth->note_on(0, 60, 100);  // Acoustic Grand Piano
  synth->channel_message(9, 0x90, 38, 100);  // Acoustic Snare of the standard kit
  EXPECT_GT(peak(*synth, 200), 0.05f);
}

}  // namespace
}  // namespace velloran
