// FluidSynth's log handlers are process-wide, and the loader captures what FluidSynth logs
// while other threads may log too. Run under ThreadSanitizer as well: a handler that
// reads its table before the table is written shows there as a race.
#include <velloran/soundbank.h>

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sf2_fixture.h"

namespace velloran {
namespace {

constexpr int MESSAGES = 2000;
constexpr char ELSEWHERE[] = "logged elsewhere";

std::atomic<int> elsewhere_seen = 0;
std::atomic<int> others_seen = 0;

// Stands for whatever handler the program had before the loader's.
void program_handler(int, const char* message, void*) {
  if (std::string(message) == ELSEWHERE) {
    ++elsewhere_seen;
  } else {
    ++others_seen;
  }
}

TEST(FluidSynthLog, LoadsCaptureTheirOwnMessagesWhileOtherThreadsLogToTheHandlerBefore) {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) {
    fluid_set_log_function(level, program_handler, nullptr);
  }
  std::atomic<bool> go = false;
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < MESSAGES; ++i) fluid_log(FLUID_WARN, "%s", ELSEWHERE);
  });
  std::vector<std::string> errors;
  go = true;
  for (int i = 0; i < 20; ++i) {
    auto bank = load_soundfont(testing::truncated_test_soundfont(2000));
    ASSERT_FALSE(bank.has_value());
    errors.push_back(bank.error());
  }
  other.join();
  EXPECT_EQ(elsewhere_seen.load(), MESSAGES);
  EXPECT_EQ(others_seen.load(), 0);  // the loads' messages stayed with their captures
  for (const std::string& error : errors) {
    EXPECT_EQ(error.find(ELSEWHERE), std::string::npos) << error;
    EXPECT_EQ(error, errors.front());
  }
}

TEST(FluidSynthLog, CapturesOnManyThreadsAtOnceEachKeepTheirOwn) {
  const std::string expected = load_soundfont(testing::truncated_test_soundfont(2000)).error();
  std::vector<std::thread> loaders;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto bank = load_soundfont(testing::truncated_test_soundfont(2000));
        if (bank.has_value() || bank.error() != expected) ++wrong;
      }
    });
  }
  for (std::thread& loader : loaders) loader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velloran
