// The audio thread's place in the scheduler.
#include <velloran/audio.h>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/realtime.h"
#include "eventually.h"
#include "null_synth.h"
#include "pulse_server.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

// A tid of 0 means the calling thread. Linux reports the reset-on-fork flag as a bit ORed into the
// policy, so it is masked off; otherwise a comparison with SCHED_FIFO would fail. An error gives
// -1, which stays negative after the mask and matches no policy.
int policy_of(pid_t tid) { return sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK; }

// Whether this process may run a thread in the real-time round at all.
bool may_run_realtime() {
  bool allowed = false;
  // The attempt runs on a throwaway thread, so the caller keeps its own policy. The join also
  // makes the read of `allowed` well ordered.
  std::thread([&] { allowed = run_as_realtime(); }).join();
  return allowed;
}

// This process's threads named `name`.
std::vector<pid_t> threads_named(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread that ends during the scan has no readable comm file and is passed over. The
    // directory's name is the thread id.
    if (std::getline(comm, line) && line == name) found.push_back(std::stoi(task.path().filename()));
  }
  return found;
}

TEST(AudioRealtime, AThreadRunsFirstInFirstOutAndWhatItStartsDoesNot) {
  if (!may_run_realtime()) GTEST_SKIP() << "this process may not use the real-time round";
  std::thread([] {
    ASSERT_TRUE(run_as_realtime());
    EXPECT_EQ(policy_of(0), SCHED_FIFO);
    const pid_t child = fork();
    // The child reports through its exit code and leaves by _exit, so it runs none of the test
    // program's exit handlers.
    if (child == 0) _exit(policy_of(0) == SCHED_OTHER ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child inherited the round";
  }).join();
  EXPECT_EQ(policy_of(0), SCHED_OTHER) << "only the calling thread moves";
}

TEST(AudioRealtime, TheThreadThatRendersForPulseAudioRunsFirstInFirstOut) {
  if (!may_run_realtime()) GTEST_SKIP() << "this process may not use the real-time round";
  testing::PulseServer server({{"stereo", "s16le", 2, 48000, "Stereo"}});
  ASSERT_TRUE(server.start()) << server.log();
  AudioOutput output = AudioOutput::start(
      std::make_shared<SharedEngine>(testing::null_synth_factory(), 48000));
  output.wake();
  ASSERT_TRUE(testing::eventually([&] { return output.info().running; }, 5000ms));
  const std::vector<pid_t> loops = threads_named("pulse");
  // Without this check the loop below would pass with no thread to look at.
  ASSERT_FALSE(loops.empty());
  for (pid_t tid : loops) EXPECT_EQ(policy_of(tid), SCHED_FIFO) << "thread " << tid;
}

}  // namespace
}  // namespace velloran
