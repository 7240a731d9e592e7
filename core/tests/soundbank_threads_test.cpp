// Loading a SoundFont leaves no thread behind: FluidSynth's OpenMP team, which prepares
// the samples, would otherwise wait on for the life of the process. And a file bank's
// presets are read ahead on the threads that change them while the audio thread plays.
#include <velloran/backing.h>
#include <velloran/instruments.h>
#include <velloran/shared_engine.h>
#include <velloran/soundbank.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "eventually.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

std::ptrdiff_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

TEST(SoundbankThreads, TheShippedSoundFontsLoadEndsItsThreads) {
  // A sanitizer's runtime starts a thread of its own with the first other thread.
  std::thread([] {}).join();
  const std::ptrdiff_t before = thread_count();
  auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  ASSERT_TRUE(bank) << bank.error();
  EXPECT_TRUE(testing::eventually([&] { return thread_count() == before; }, 2000ms))
      << thread_count() << " threads, " << before << " before the load";
}

TEST(SoundbankThreads, ReadingPresetsAheadLeavesNoThreadBehind) {
  std::thread([] {}).join();
  auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  ASSERT_TRUE(bank) << bank.error();
  const std::ptrdiff_t before = thread_count();
  const PresetId presets[] = {{0, 48}, {0, 52}, {PERCUSSION_BANK, 16}};
  prefetch_presets(**bank, presets);
  EXPECT_TRUE(testing::eventually([&] { return thread_count() == before; }, 2000ms))
      << thread_count() << " threads, " << before << " before the read";
}

// Two threads prepare and make changes, as two commands may at once, while a third renders
// as the audio thread does; every change is heard afterwards.
TEST(SoundbankThreads, ChangesPreparedOnTwoThreadsWhileTheAudioThreadRenders) {
  auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  ASSERT_TRUE(bank) << bank.error();
  SharedEngine shared(*bank, 44100);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> left(256), right(256);
    while (!stop) {
      std::lock_guard lock(shared.mutex);
      shared.engine.render(left, right);
    }
  });
  std::thread styles([&] {
    for (const StyleInfo& style : STYLES) {
      shared.prepare_backing(style.id);
      std::lock_guard lock(shared.mutex);
      shared.engine.set_backing(style.id);
    }
  });
  for (std::size_t i = 0; i < INSTRUMENTS.size(); i += 4) {
    shared.prepare_instrument(INSTRUMENTS[i].id);
    std::lock_guard lock(shared.mutex);
    EXPECT_TRUE(shared.engine.set_instrument(INSTRUMENTS[i].id));
    shared.engine.key_down(Key::KeyA);
  }
  styles.join();
  stop = true;
  audio.join();

  std::lock_guard lock(shared.mutex);
  shared.engine.set_follow_typing(false);
  shared.engine.key_down(Key::KeyD);
  std::vector<float> left(4096), right(4096);
  float peak = 0.0f;
  for (int i = 0; i < 10; ++i) {
    shared.engine.render(left, right);
    for (float x : left) peak = std::max(peak, std::abs(x));
  }
  EXPECT_GT(peak, 0.01f);
}

}  // namespace
}  // namespace velloran
