/*
 * Exercises the log writer on real files: a test opens a log with open_log, writes through
 * write_log and, where the content matters, reads the file back as text. The fixture hands each
 * test an empty folder and deletes it afterwards. The cases cover the line format, logs that are
 * not open, writes from several threads and the permission bits of a new file.
 */
#include <velloran/log.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velloran {
namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
  // Tests in one process share this path, so leftovers are removed before the folder is made; the
  // process id keeps parallel test processes apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloran-log-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(LogTest, LinesCarryMillisecondsAndTheMessageUnbuffered) {
  const auto path = dir_ / "velloran.log";
  LogFile log = open_log(path);
  ASSERT_TRUE(log.is_open());
  // The two clock readings enclose both writes, so each stamp must lie between them, ends
  // included.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  write_log(log, "starting");
  write_log(log, std::string("loaded ") + "3 pieces");
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  // The log is still open and nothing flushes it, so both lines must already have reached the file
  // when write_log returned.
  std::istringstream lines(read(path));
  std::string line;
  std::vector<std::string> messages;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    const long long ms = std::stoll(line.substr(0, space));
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    messages.push_back(line.substr(space + 1));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"starting", "loaded 3 pieces"}));
}

TEST_F(LogTest, AClosedLogWritesNothing) {
  LogFile log;
  EXPECT_FALSE(log.is_open());
  write_log(log, "nothing");
  LogFile unopenable = open_log(dir_ / "missing" / "velloran.log");
  EXPECT_FALSE(unopenable.is_open());
  write_log(unopenable, "nothing");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  const auto path = dir_ / "velloran.log";
  {
    LogFile log = open_log(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&log, t] {
        // "thread ", one digit and a space take 9 characters, and 300 letters make 309. Each
        // thread has its own letter, so a mixed line shows up in the length or in the letters.
        const std::string message = "thread " + std::to_string(t) + " " + std::string(300, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) write_log(log, message);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::istringstream lines(read(path));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string message = line.substr(space + 1);
    ASSERT_EQ(message.size(), 309u) << message;
    EXPECT_EQ(message.substr(9), std::string(300, message[9]));
  }
  EXPECT_EQ(count, 1600);
}

TEST_F(LogTest, TheFileIsCreatedWithTheUmaskApplied) {
  // The mask is process-wide, so it is put back right after the file is made. 0666 without the
  // bits of 022 gives the 0644 expected below.
  const mode_t old = ::umask(022);
  { LogFile log = open_log(dir_ / "velloran.log"); }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "velloran.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace velloran
