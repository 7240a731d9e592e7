#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <velloran/soundbank.h>

namespace velloran::testing {

// The two samples of the test SoundFont.
enum class TestSample {
  Sine,   // a looped sine; key 69 sounds TEST_SINE_HZ
  Noise,  // a 50 ms burst of noise, not looped
};

inline constexpr double TEST_SINE_HZ = 441.0;
inline constexpr int TEST_SINE_KEY = 69;

struct TestPreset {
  std::string name;
  int bank = 0;
  int program = 0;
  TestSample sample = TestSample::Sine;
  int coarse_tune = 0;       // semitones
  int attenuation_cb = 0;    // centibels as the file says; FluidSynth applies 0.4 of it
};

// "Sine" at bank 0 program 0, "Sine Octave" (an octave higher, 6 dB softer) at bank 8
// program 0, "Sine Fifth" (7 semitones higher) at bank 0 program 1, and the drum kits
// "Noise Kit" at bank 128 program 0 and "Soft Kit" (the same 12 dB softer) at bank 128
// program 16.
std::vector<TestPreset> default_test_presets();

struct TestSoundFontOptions {
  // Every preset's release after note-off, seconds.
  double release_seconds = 0.2;
  std::vector<TestPreset> presets = default_test_presets();
  // The format version the INFO list declares; 3 marks compressed samples.
  int version_major = 2;
  // The INFO list names the version after its other sub-chunks instead of first.
  bool version_last = false;
};

// A tiny valid SoundFont 2 file (a few KB).
std::vector<std::uint8_t> make_test_soundfont(const TestSoundFontOptions& options = {});

// The test SoundFont loaded; fails the calling test's process if it does not load.
std::shared_ptr<const SoundBank> load_test_soundbank(const TestSoundFontOptions& options = {});

// Broken variants for error tests.
std::vector<std::uint8_t> truncated_test_soundfont(std::size_t keep_bytes);
std::vector<std::uint8_t> test_soundfont_with_form(const char (&form)[5]);  // RIFF form type
std::vector<std::uint8_t> test_soundfont_without_chunk(const char (&chunk)[5]);

}  // namespace velloran::testing
