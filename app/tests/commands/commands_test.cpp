#include <velloran/commands.h>

#include <velloran/app_state.h>
#include <velloran/settings.h>
#include <velloran/tray.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "eventually.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::AppOptions;

struct Outcome {
  bool handled = false;
  int answers = 0;
  std::optional<CommandAnswer> answer;
};

Outcome run(AppFixture& app, std::string name, std::string payload = "{}") {
  Outcome out;
  CommandCall call{std::move(name), std::move(payload), [&out](CommandAnswer a) {
                     ++out.answers;
                     out.answer = std::move(a);
                   }};
  out.handled = dispatch_command(app.shell, call);
  return out;
}

const CommandAnswer NULL_ANSWER = std::string("null");

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

PieceInfo piece(std::string id, std::int32_t transpose = 0, std::string file = "") {
  PieceInfo p;
  p.id = id;
  p.title = "Title " + id;
  p.composer = "Composer";
  p.file = file.empty() ? id + ".mid" : file;
  p.transpose = transpose;
  return p;
}

TEST(Dispatch, KnowsOnlyTheExactNames) {
  AppFixture app;
  for (const char* name : {"Get_state", "GET_STATE", "get_state ", "unknown", "", "quit"}) {
    const auto out = run(app, name);
    EXPECT_FALSE(out.handled) << name;
    EXPECT_EQ(out.answers, 0) << name;
  }
  EXPECT_TRUE(app.shell.exit_codes().empty());
}

TEST(Dispatch, CommandsNeedingTheStateWaitForIt) {
  AppFixture app;
  app.shell.manage(nullptr);
  const auto out = run(app, "set_layout", R"({"layout":"chromatic"})");
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(out.answer,
            error("command \"set_layout\" needs the application state, which is not registered"));
  EXPECT_EQ(run(app, "hide").answer, NULL_ANSWER);
}

// Every refusal runs nothing and saves nothing.
TEST(Dispatch, RefusesArgumentsOfTheWrongKind) {
  struct Case {
    const char* command;
    const char* payload;
    const char* error;
  };
  const Case cases[] = {
      {"set_backing_volume", R"({"volume":"0.5"})",
       R"(invalid argument "volume" for command "set_backing_volume": invalid type: the string "0.5", expected a number)"},
      {"set_layout", R"({"layout":"Chromatic"})",
       R"(invalid argument "layout" for command "set_layout": unknown layout "Chromatic", expected "melodic" or "chromatic")"},
      {"set_layout", R"({"layout":null})",
       R"(invalid argument "layout" for command "set_layout": invalid type: null, expected a layout name)"},
      {"set_layout", R"({})",
       R"(invalid argument "layout" for command "set_layout": missing member "layout")"},
      {"set_layout", "",
       R"(invalid argument "layout" for command "set_layout": missing member "layout")"},
      {"set_backing", R"({"style":{"jazz":null,"waltz":null}})",
       R"(invalid argument "style" for command "set_backing": expected an object with one member, found 2 members)"},
      {"set_backing", R"({"style":{"jazz":1}})",
       R"(invalid argument "style" for command "set_backing": invalid type: the number 1, expected null for "jazz")"},
      {"set_backing", "\x01\x02raw",
       R"(invalid argument "style" for command "set_backing": the payload is not JSON)"},
      {"set_enabled", "\xff\xfe",
       R"(invalid argument "enabled" for command "set_enabled": the payload is not JSON)"},
      {"set_enabled", "[true]",
       R"(invalid argument "enabled" for command "set_enabled": missing member "enabled")"},
      {"set_enabled", R"({"enabled":1})",
       R"(invalid argument "enabled" for command "set_enabled": invalid type: the number 1, expected a boolean)"},
      {"set_enabled", R"({"enabled":-1e400})",
       R"(invalid argument "enabled" for command "set_enabled": invalid type: a number beyond the range of a double, expected a boolean)"},
      {"screen_key", R"({"code":"KeyA"})",
       R"(invalid argument "down" for command "screen_key": missing member "down")"},
      {"set_instrument", R"({"id":7})",
       R"(invalid argument "id" for command "set_instrument": invalid type: the number 7, expected a string)"},
  };
  for (const auto& c : cases) {
    AppFixture app;
    const auto before = app.status();
    const auto out = run(app, c.command, c.payload);
    EXPECT_TRUE(out.handled) << c.command;
    EXPECT_EQ(out.answers, 1) << c.command;
    EXPECT_EQ(out.answer, error(c.error)) << c.command << " " << c.payload;
    EXPECT_FALSE(app.settings_text()) << c.command;
    EXPECT_EQ(app.status().layout, before.layout);
    EXPECT_EQ(app.status().backing_style, before.backing_style);
    EXPECT_TRUE(app.shell.events().empty());
  }
}

TEST(SoundCommands, ChangeTheEngineAndSaveTheSettings) {
  struct Case {
    const char* command;
    const char* payload;
    std::function<void(const EngineStatus&, const Settings&)> check;
  };
  const Case cases[] = {
      {"set_instrument", R"({"id":"church_organ"})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.instrument, "church_organ");
         EXPECT_EQ(s.instrument, "church_organ");
       }},
      {"set_layout", R"({"layout":"chromatic"})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.layout, Layout::Chromatic);
         EXPECT_EQ(s.layout, Layout::Chromatic);
       }},
      {"set_layout", R"({"layout":{"chromatic":null}})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.layout, Layout::Chromatic);
         EXPECT_EQ(s.layout, Layout::Chromatic);
       }},
      {"set_key_volume", R"({"volume":2})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.key_volume, 1.5f);
         EXPECT_EQ(s.key_volume, 1.5f);
       }},
      {"set_key_volume", R"({"volume":-0.5})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.key_volume, 0.0f);
         EXPECT_EQ(s.key_volume, 0.0f);
       }},
      {"set_key_volume", R"({"volume":1})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.key_volume, 1.0f);
         EXPECT_EQ(s.key_volume, 1.0f);
       }},
      {"set_key_volume", R"({"volume":1e300})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.key_volume, 1.5f);
         EXPECT_EQ(s.key_volume, 1.5f);
       }},
      {"set_backing_volume", R"({"volume":-1e300})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.backing_volume, 0.0f);
         EXPECT_EQ(s.backing_volume, 0.0f);
       }},
      {"set_backing_volume", R"({"volume":0.3})",
       [](const EngineStatus& e, const Settings& s) {
         EXPECT_EQ(e.backing_volume, 0.3f);
         EXPECT_EQ(s.backing_volume, 0.3f);
       }},
      {"set_welcomed", "{}",
       [](const EngineStatus&, const Settings& s) { EXPECT_TRUE(s.welcomed); }},
  };
  for (const auto& c : cases) {
    AppFixture app;
    const int passes = app.device_passes();
    EXPECT_EQ(run(app, c.command, c.payload).answer, NULL_ANSWER) << c.command << " " << c.payload;
    const auto saved = app.saved_settings();
    ASSERT_TRUE(saved) << c.command;
    EXPECT_EQ(*saved, app.state->settings.get());
    c.check(app.status(), *saved);
    EXPECT_EQ(app.device_passes(), passes) << c.command << " does not wake the output";
  }
}

TEST(SoundCommands, AnUnknownInstrumentChangesAndSavesNothing) {
  AppFixture app;
  EXPECT_EQ(run(app, "set_instrument", R"({"id":"Piano"})").answer, error("unknown instrument"));
  EXPECT_EQ(app.status().instrument, "piano");
  EXPECT_FALSE(app.settings_text());
}

TEST(SoundCommands, SetEnabledSwitchesAndTellsThePage) {
  AppFixture app;
  EXPECT_EQ(run(app, "set_enabled", R"({"enabled":false})").answer, NULL_ANSWER);
  EXPECT_FALSE(app.status().enabled);
  EXPECT_FALSE(app.saved_settings()->enabled);
  EXPECT_EQ(app.shell.events(),
            (std::vector<std::pair<std::string, std::string>>{{"changed", "null"}}));
}

TEST(BackgroundCommands, AStyleStartsClearsThePieceSavesAndWakes) {
  for (const char* payload : {R"({"style":"jazz"})", R"({"style":{"jazz":null}})"}) {
    AppFixture app;
    app.state->current_piece.set("a");
    {
      std::lock_guard lock(app.state->engine->mutex);
      app.state->engine->engine.set_transpose(5);
    }
    const int passes = app.device_passes();
    EXPECT_EQ(run(app, "set_backing", payload).answer, NULL_ANSWER);
    EXPECT_EQ(app.status().backing_style, Style::Jazz);
    EXPECT_EQ(app.status().transpose, 0);
    EXPECT_EQ(app.state->current_piece.get(), std::nullopt);
    EXPECT_EQ(app.saved_settings()->backing_style, Style::Jazz);
    EXPECT_EQ(app.device_passes(), passes + 1);
  }
}

TEST(BackgroundCommands, NoStyleStopsTheBackgroundWithoutAWake) {
  for (const char* payload : {R"({"style":null})", "{}", "null", "7", ""}) {
    AppOptions options;
    options.settings.backing_style = Style::Waltz;
    AppFixture app(options);
    {
      std::lock_guard lock(app.state->engine->mutex);
      app.state->engine->engine.set_backing(Style::Waltz);
    }
    const int passes = app.device_passes();
    EXPECT_EQ(run(app, "set_backing", payload).answer, NULL_ANSWER) << payload;
    EXPECT_EQ(app.status().backing_style, std::nullopt) << payload;
    EXPECT_EQ(app.saved_settings()->backing_style, std::nullopt) << payload;
    EXPECT_EQ(app.device_passes(), passes) << payload;
  }
}

TEST(BackgroundCommands, PlayPieceStartsACataloguePieceOrSaysWhyNot) {
  AppOptions options;
  options.pieces = {piece("a"), piece("lost")};
  AppFixture app(options);
  app.write_midi("a.mid");
  EXPECT_EQ(run(app, "play_piece", R"({"id":"nope"})").answer, error("unknown piece"));
  const auto missing = run(app, "play_piece", R"({"id":"lost"})").answer;
  ASSERT_FALSE(missing->has_value());
  EXPECT_TRUE(missing->error().starts_with("could not read lost.mid: ")) << missing->error();
  EXPECT_FALSE(app.settings_text());

  const int passes = app.device_passes();
  EXPECT_EQ(run(app, "play_piece", R"({"id":"a"})").answer, NULL_ANSWER);
  EXPECT_EQ(app.status().piece, "a");
  EXPECT_EQ(app.state->current_piece.get(), "a");
  EXPECT_EQ(app.device_passes(), passes + 1);
}

TEST(BackgroundCommands, FollowTypingSavesAndWakes) {
  AppFixture app;
  const int passes = app.device_passes();
  EXPECT_EQ(run(app, "set_follow_typing", R"({"follow":false})").answer, NULL_ANSWER);
  EXPECT_FALSE(app.status().follow_typing);
  EXPECT_FALSE(app.saved_settings()->follow_typing);
  EXPECT_EQ(app.device_passes(), passes + 1);
}

TEST(BackgroundCommands, MatchKeyTakesTheCurrentPiecesTransposeClamped) {
  struct Case {
    bool on;
    std::optional<std::string> current;
    std::int32_t expected;
  };
  const Case cases[] = {
      {true, "up", 12},  {true, "down", -12},     {true, "small", 3},
      {true, "gone", 0}, {true, std::nullopt, 0}, {false, "up", 0},
  };
  for (const auto& c : cases) {
    AppOptions options;
    options.pieces = {piece("up", 15), piece("down", -20), piece("small", 3), piece("small", 9)};
    options.settings.match_key = !c.on;
    AppFixture app(options);
    app.state->current_piece.set(c.current);
    {
      std::lock_guard lock(app.state->engine->mutex);
      app.state->engine->engine.set_transpose(7);
    }
    const int passes = app.device_passes();
    const std::string payload = c.on ? R"({"on":true})" : R"({"on":false})";
    EXPECT_EQ(run(app, "set_match_key", payload).answer, NULL_ANSWER);
    EXPECT_EQ(app.status().transpose, c.expected) << c.current.value_or("none");
    EXPECT_EQ(app.saved_settings()->match_key, c.on);
    EXPECT_EQ(app.device_passes(), passes);
  }
}

TEST(KeyCommand, ScreenKeyPlaysThroughTheKeyPath) {
  AppFixture app;
  EXPECT_EQ(run(app, "screen_key", R"({"code":"KeyA","down":true})").answer, NULL_ANSWER);
  EXPECT_EQ(app.status().held_notes, 1u);
  EXPECT_EQ(run(app, "screen_key", R"({"code":"keya","down":false})").answer, NULL_ANSWER);
  EXPECT_EQ(app.status().held_notes, 1u);
  EXPECT_EQ(app.state->key_events, 0u);
  EXPECT_FALSE(app.settings_text());
}

TEST(SettingsCommands, AutostartSavesItsChoiceEvenWhenTheFacilityFails) {
  AppFixture app;
  EXPECT_EQ(run(app, "set_autostart", R"({"on":true})").answer, NULL_ANSWER);
  EXPECT_TRUE(app.shell.autostart());
  EXPECT_EQ(run(app, "set_autostart", R"({"on":false})").answer, NULL_ANSWER);
  EXPECT_FALSE(app.shell.autostart());

  AppFixture failing;
  failing.shell.fail("autostart_enable", "cannot write the autostart entry");
  EXPECT_EQ(run(failing, "set_autostart", R"({"on":true})").answer,
            error("cannot write the autostart entry"));
  EXPECT_TRUE(failing.saved_settings()->autostart_set);
}

TEST(SystemCommands, RequestPermissionChecksAccessAndStartsOneListener) {
  AppFixture app;
  app.shell.tap->granted = false;
  EXPECT_EQ(run(app, "request_permission").answer, CommandAnswer("false"));
  EXPECT_FALSE(app.state->listening);
  EXPECT_EQ(app.shell.tap->taps_created(), 0);

  app.shell.tap->granted = true;
  EXPECT_EQ(run(app, "request_permission").answer, CommandAnswer("true"));
  EXPECT_EQ(run(app, "request_permission").answer, CommandAnswer("true"));
  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(app.shell.tap->taps_created(), 1);
  EXPECT_EQ(app.shell.tap->requests, 3);
}

// Under Wayland without a readable keyboard the X11 listener runs, but the answer is the
// devices': no, until one can be read.
TEST(SystemCommands, RequestPermissionAnswersForTheKeyboardAccess) {
  AppFixture app;
  app.shell.access = std::make_shared<testing::ListenAccessTap>();
  app.shell.access->granted = false;
  EXPECT_EQ(run(app, "request_permission").answer, CommandAnswer("false"));
  EXPECT_EQ(app.shell.access->requests, 1);
  EXPECT_EQ(app.shell.tap->requests, 0);

  app.shell.access->granted = true;
  EXPECT_EQ(run(app, "request_permission").answer, CommandAnswer("true"));
  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(app.shell.tap->taps_created(), 1);
}

TEST(SystemCommands, OpenPermissionSettingsStartsTheDesktopOpener) {
  AppFixture app;
  // An xdg-open of our own first on the PATH, which notes what it was asked to open.
  const auto bin = app.dir() / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = app.dir() / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string()
                                  << ".tmp'\n"
                                  << "mv '" << opened.string() << ".tmp' '" << opened.string()
                                  << "'\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  app.shell.resources = app.dir();
  std::filesystem::create_directories(app.dir() / "help");
  std::ofstream(app.dir() / "help" / "keyboard-access.html") << "<p>help</p>";

  EXPECT_EQ(run(app, "open_permission_settings", "not even JSON").answer, NULL_ANSWER);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(opened); }, 5000ms));
  EXPECT_EQ(testing::read_text(opened), (app.dir() / "help" / "keyboard-access.html").string());
}

TEST(SystemCommands, RestartHideAndQuit) {
  AppFixture app;
  const auto restart = run(app, "restart_app");
  EXPECT_TRUE(restart.handled);
  EXPECT_EQ(restart.answers, 0);
  EXPECT_EQ(app.shell.restarts(), 1);

  app.state->visible = true;
  EXPECT_EQ(run(app, "hide").answer, NULL_ANSWER);
  EXPECT_FALSE(app.state->visible);

  EXPECT_EQ(run(app, "quit_app").answer, NULL_ANSWER);
  EXPECT_EQ(app.shell.exit_codes(), std::vector<int>{0});
  // The event loop ends with code 0: the run events follow.
  RunEvent request = ExitRequested{0};
  handle_run_event(app.shell, request);
  EXPECT_FALSE(std::get<ExitRequested>(request).prevent);
  RunEvent exit = Exit{};
  handle_run_event(app.shell, exit);
  EXPECT_EQ(app.saved_settings(), Settings{});
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"exiting"});
}

TEST(ReadingCommands, AnswerTheReplies) {
  AppOptions options;
  options.pieces = {piece("a")};
  AppFixture app(options);
  const auto boot = run(app, "bootstrap", "raw bytes are not read").answer;
  ASSERT_TRUE(boot && boot->has_value());
  EXPECT_TRUE(boot->value().starts_with(R"({"version":"0.1.0","platform":"linux","instruments":[)"))
      << boot->value();
  EXPECT_NE(boot->value().find(R"("pieces":[{"id":"a",)"), std::string::npos);

  const auto state = run(app, "get_state").answer;
  ASSERT_TRUE(state && state->has_value());
  EXPECT_TRUE(state->value().starts_with(R"({"status":{"enabled":true,)")) << state->value();
  EXPECT_FALSE(app.settings_text());
}

}  // namespace
}  // namespace velloran
