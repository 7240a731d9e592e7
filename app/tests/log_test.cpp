#include <velloran/log.h>

#include <gtest/gtest.h>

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
  LogFile unopenable = open_log(dir_ / "missing" / "velloran.log");
  EXPECT_FALSE(unopenable.is_open());
  write_log(unopenable, "nothing");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace velloran
