#include <velloran/log.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

namespace velloran {
namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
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
  auto opened = open_log(path);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  LogFile& log = *opened;
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  write_log(log, "starting");
  write_log(log, std::string("loaded ") + "3 pieces");
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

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
  EXPECT_EQ(open_log(dir_ / "missing" / "velloran.log").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LogTest, OnlyARegularFileIsTakenAsTheLog) {
  const auto path = dir_ / "velloran.log";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(path); }, "Is a directory"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", path); }, "not a regular file"},
      {"a link to a file",
       [&] {
         std::ofstream(dir_ / "elsewhere.log") << "1 before\n";
         fs::create_symlink("elsewhere.log", path);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    c.make();
    // A FIFO with a reader, which an open that blocks would not wait for either.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    auto log = open_log(path);
    if (c.error) {
      ASSERT_FALSE(log.has_value()) << c.what;
      EXPECT_EQ(log.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(log.has_value()) << c.what << ": " << log.error();
      write_log(*log, "after");
      EXPECT_EQ(read(dir_ / "elsewhere.log").substr(0, 9), "1 before\n") << c.what;
      EXPECT_NE(read(dir_ / "elsewhere.log").find(" after\n"), std::string::npos) << c.what;
    }
    if (reader >= 0) ::close(reader);
  }
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  const auto path = dir_ / "velloran.log";
  {
    auto opened = open_log(path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    LogFile& log = *opened;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&log, t] {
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
  const mode_t old = ::umask(022);
  ASSERT_TRUE(open_log(dir_ / "velloran.log").has_value());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "velloran.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace velloran
