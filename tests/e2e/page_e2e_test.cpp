/*
 * Operates the running program through its own page and checks what follows outside it: the
 * settings file, the log, the lock file and the exit status. Each test has its own desktop and
 * program, and starts once the keyboard listener is installed and the widget is visible. Commands
 * go through page() to the program's debug port and come back as a status, 0 for success, and the
 * text printed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "desktop.h"
#include "program.h"
#include "xvfb.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

// A file that does not exist yet reads as an empty string, so callers can poll for its content.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
    ASSERT_TRUE(wait_until([&] { return widget_geometry(desktop).has_value(); }, 15s));
  }
  Desktop::Result page(const std::vector<std::string>& args) {
    return drive_page(desktop, program.debug_port(), args);
  }

  // Declared before the program, which runs on it and is destroyed first.
  Desktop desktop;
  Program program{desktop};
};

TEST_F(PageE2eTest, ShowsTheProgramsStateAndChangesItsSettings) {
  const auto line = page({"wait-text", "#state-line", "On · Piano"});
  EXPECT_EQ(line.status, 0) << line.output;
  ASSERT_EQ(page({"click", "button[data-instrument=\"harp\"]"}).status, 0);
  const auto settings = desktop.data_dir() / "settings.json";
  EXPECT_TRUE(wait_until([&] { return read_text(settings).find("\"instrument\": \"harp\"") != std::string::npos; }, 10s))
      << read_text(settings);
  EXPECT_EQ(page({"wait-text", "#state-line", "On · Harp"}).status, 0);
}

// A key typed while the widget is open lights its key on the page.
TEST_F(PageE2eTest, TypingWithTheWidgetShownLightsTheKey) {
  ASSERT_EQ(page({"wait-text", "#state-line", "On · Piano"}).status, 0);
  XTestKeyboard keyboard(desktop.display());
  // Written by the watching thread and read only after join().
  std::optional<Desktop::Result> lit;
  // The wait blocks until the class appears, so it needs a thread of its own while this one
  // presses the key.
  std::thread watch([&] { lit = page({"wait-class", "#keys [aria-label=\"Key A\"]", "down"}); });
  // Hold A (Linux key code 30) until the page has seen it.
  std::this_thread::sleep_for(1500ms);
  keyboard.press(30 + X_OFFSET);
  watch.join();
  keyboard.release(30 + X_OFFSET);
  EXPECT_EQ(lit->status, 0) << lit->output;
}

TEST_F(PageE2eTest, QuitEndsTheProgramWithZeroAfterLoggingExiting) {
  ASSERT_EQ(page({"click", "#tab-settings"}).status, 0);
  // The status is not checked, as the program may be gone before the command has its answer.
  page({"click", "#quit"});
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_TRUE(program.log().ends_with(" exiting\n")) << program.log();
}

// "restart_app" leaves a new process serving the page and the old one gone.
TEST_F(PageE2eTest, RestartLeavesANewProcessServingThePage) {
  page({"invoke", "restart_app"});
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  ASSERT_TRUE(program.wait_for_log("exiting"));
  // The new process takes the lock; its first line names its process.
  pid_t restarted = 0;
  // A missing or empty lock file and the old process's number are both refused, so the polling
  // lasts until a new process has written its own.
  ASSERT_TRUE(wait_until([&] {
    std::ifstream lock(desktop.runtime_dir() / "velloran.lock");
    lock >> restarted;
    return restarted > 0 && restarted != program.pid();
  }, 15s));
  EXPECT_TRUE(wait_until([&] {
    const std::string log = program.log();
    // The search begins at "exiting" because the first run logged the same line earlier in this
    // file.
    return log.find("keyboard listener installed", log.find("exiting")) != std::string::npos;
  }, 20s)) << program.log();
  const auto url = page({"url"});
  EXPECT_EQ(url.output, "velloran://app/index.html\n");
  EXPECT_EQ(page({"wait-text", "#state-line", "On · Piano"}).status, 0);
  // The new process is not the one that program.wait_exit() waited for, so it is ended by hand.
  // Signal 0 delivers nothing; the call fails once the process is gone.
  kill(restarted, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return kill(restarted, 0) != 0; }, 15s));
}

}  // namespace
}  // namespace velloran::testing
