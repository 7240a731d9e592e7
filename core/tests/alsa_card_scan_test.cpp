// FluidSynth's settings list the ALSA cards each time one is made, trying every
// /dev/snd/controlC node; the program's synthesizers never use what that finds. Watched
// from outside: this test program runs itself again under strace, and the run that loads a
// SoundFont file and builds synthesizers must not try a sound device node.
#include <velloran/soundbank.h>
#include <velloran/synth.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velloran {
namespace {

constexpr char CHILD[] = "VELLORAN_CARD_SCAN_CHILD";
constexpr char SELF[] = "NoAlsaCardScan.BuildingSynthesizersOpensNoSoundDevice";

void build_synthesizers() {
  auto bank = load_soundfont_file(VELLORAN_SOUNDFONT_PATH);
  if (!bank) std::_Exit(3);
  for (int i = 0; i < 3; ++i) make_fluid_synth(*bank, 44100, 64);
}

TEST(NoAlsaCardScan, BuildingSynthesizersOpensNoSoundDevice) {
  if (std::getenv(CHILD) != nullptr) {
    build_synthesizers();
    return;
  }
  const auto trace = std::filesystem::temp_directory_path() /
                     ("velloran-card-scan-" + std::to_string(getpid()) + ".txt");
  const std::string filter = std::string("--gtest_filter=") + SELF;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(CHILD, "1", 1);
    // LeakSanitizer cannot run under a tracer; the leak checks are the other tests' job.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    execlp("strace", "strace", "-f", "-qq", "-e", "trace=open,openat", "-o",
           trace.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::ifstream in(trace);
  std::string line;
  bool saw_soundfont = false;
  int device_opens = 0;
  std::string first_open;
  while (std::getline(in, line)) {
    if (line.find(VELLORAN_SOUNDFONT_PATH) != std::string::npos) saw_soundfont = true;
    if (line.find("/dev/snd/") != std::string::npos ||
        line.find("/dev/aloadC") != std::string::npos) {
      if (device_opens++ == 0) first_open = line;
    }
  }
  std::filesystem::remove(trace);
  EXPECT_TRUE(saw_soundfont) << "the trace did not follow the run";
  EXPECT_EQ(device_opens, 0) << "first: " << first_open;
}

}  // namespace
}  // namespace velloran
