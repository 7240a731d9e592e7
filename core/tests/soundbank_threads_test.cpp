// Loading a SoundFont leaves no thread behind: FluidSynth's OpenMP team, which prepares
// the samples, would otherwise wait on for the life of the process.
#include <velloran/soundbank.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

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

}  // namespace
}  // namespace velloran
