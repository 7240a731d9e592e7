#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The panels' thin scroll bar is drawn on the tabs that scroll, beside the content: on
// every tab the content ends where the keyboard and the tab bar end, in both schemes.
struct Scheme {
  const char* name;
  const char* engine_flags;
  bool dark;
};

void PrintTo(const Scheme& scheme, std::ostream* out) { *out << scheme.name; }

class PageEdgesE2eTest : public ::testing::TestWithParam<Scheme> {};

TEST_P(PageEdgesE2eTest, TheBarShowsWhereThePanelScrollsAndTheEdgesLineUp) {
  struct Tab {
    const char* name;
    bool scrolls;
  };
  const Tab tabs[] = {{"sound", true}, {"background", true}, {"settings", false}};
  Desktop desktop;
  // Without the welcome notice, the Settings panel fits.
  std::ofstream(desktop.data_dir() / "settings.json") << R"({"welcomed": true})";
  Program program(desktop, {.env = {{"QTWEBENGINE_CHROMIUM_FLAGS", GetParam().engine_flags}}});
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
  std::optional<Geometry> widget;
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 15s));
  for (const Tab& tab : tabs) {
    SCOPED_TRACE(tab.name);
    const auto result = drive_page(desktop, program.debug_port(), {"layout", tab.name});
    ASSERT_EQ(result.status, 0) << result.output;
    const auto edges = nlohmann::json::parse(result.output);
    EXPECT_EQ(edges["dark"], GetParam().dark);
    EXPECT_EQ(edges["scrolls"], tab.scrolls);
    EXPECT_EQ(edges["bar"], 6);
    EXPECT_EQ(edges["page_bar"], 0);
    EXPECT_EQ(edges["content"], edges["keys"]);
    EXPECT_EQ(edges["content"], edges["tabs"]);

    // On the screen, the bar's column holds the thumb, or nothing but the panel's colour.
    // Its foot is left out: the window's rounded corner cuts through it.
    const auto& column = edges["column"];
    const Geometry area{widget->x + column["x"].get<int>(), widget->y + column["y"].get<int>(),
                        column["width"].get<int>(), column["height"].get<int>() - 16};
    ASSERT_GT(area.width, 0);
    const auto drawn = [&] { return screen_colours(desktop, area) > 1; };
    EXPECT_TRUE(wait_until([&] { return drawn() == tab.scrolls; }, 5s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, PageEdgesE2eTest,
    ::testing::Values(Scheme{"light", "--blink-settings=preferredColorScheme=1", false},
                      Scheme{"dark", "--blink-settings=preferredColorScheme=0", true}),
    [](const ::testing::TestParamInfo<Scheme>& scheme) { return std::string(scheme.param.name); });

}  // namespace
}  // namespace velloran::testing
