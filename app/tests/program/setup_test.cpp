#include <velloran/setup.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <velloran/app_state.h>
#include <velloran/commands.h>
#include <velloran/quoted.h>
#include <velloran/resources.h>
#include <velloran/settings.h>

#include "eventually.h"
#include "fake_shell.h"
#include "sf2_fixture.h"
#include "test_app.h"

namespace velloran {

// This program's staged resource folder holds nothing, so that a resource missing from
// the shell's folder is missing altogether.
std::filesystem::path staged_resource_dir() { return "/nonexistent/velloran-staged"; }

namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::FakeShell;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using namespace std::chrono_literals;

constexpr const char* VARIABLES[] = {"VELLORAN_DATA_DIR", "VELLORAN_PIN", "VELLORAN_NO_PROMPT",
                                     "VELLORAN_NO_AUTOSTART", "VELLORAN_SELFTEST"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drop the time stamp.
    const auto space = line.find(' ');
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

// Index of the first call equal to `call`, or -1.
long position(const std::vector<std::string>& calls, const std::string& call) {
  const auto it = std::find(calls.begin(), calls.end(), call);
  return it == calls.end() ? -1 : it - calls.begin();
}

// What `body` writes to standard error.
std::string stderr_of(const std::function<void()>& body) {
  TempDir dir;
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return read_text(dir / "stderr");
}

// Opens a FIFO's writing end after 10 seconds unless told first, so that a test that
// blocks opening it for reading gets end of file and fails instead of hanging.
class FifoRelease {
 public:
  explicit FifoRelease(const fs::path& fifo)
      : thread_([this, fifo](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any().wait_for(lock, stop, 10s, [] { return false; });
          if (stop.stop_requested()) return;
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          released_ = fd >= 0;
          if (fd >= 0) ::close(fd);
        }) {}

  // Whether it had to.
  bool released() {
    thread_.request_stop();
    thread_.join();
    return released_;
  }

 private:
  bool released_ = false;
  std::jthread thread_;
};

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : VARIABLES) ::unsetenv(v);
    ::setenv("VELLORAN_DATA_DIR", data.path().c_str(), 1);
    fs::create_directories(resources / "soundfont");
    fs::create_directories(resources / "pieces");
    const auto sf2 = testing::make_test_soundfont();
    write_text(resources / "soundfont/GeneralUser-GS.sf2", std::string(sf2.begin(), sf2.end()));
    write_text(resources / "pieces/pieces.json",
               R"([["a","A","C","a.mid"],["b","B","C","b.mid"]])");
    shell.resources = resources.path();
  }

  void TearDown() override {
    // Threads that setup started report before the shell goes.
    EXPECT_TRUE(eventually([&] { return threads_done(); }, 5s));
    for (const char* v : VARIABLES) ::unsetenv(v);
  }

  bool threads_done() {
    const auto calls = shell.calls();
    const auto count = [&](const char* c) { return std::count(calls.begin(), calls.end(), c); };
    return count("hook:housekeeping") == started_housekeeping &&
           count("hook:show_at_launch") == started_show && count("hook:selftest") == started_selftest;
  }

  SetupHooks hooks() {
    SetupHooks h;
    h.start_audio = [this](SharedEngineHandle engine) {
      return AudioOutput::start(std::move(engine), host, clock);
    };
    h.on_menu_event = [](Shell& s, const MenuEvent& e) {
      static_cast<FakeShell&>(s).record("hook:menu " + e.id);
    };
    h.on_tray_event = [](Shell& s, const TrayEvent&) {
      static_cast<FakeShell&>(s).record("hook:tray");
    };
    h.on_window_event = [](Shell& s, bool pin, WindowEvent&) {
      static_cast<FakeShell&>(s).record(std::string("hook:window pin=") + (pin ? "true" : "false"));
    };
    h.start_keyboard_listener = [](std::shared_ptr<AppState> state, Shell& s) {
      static_cast<FakeShell&>(s).record(state ? "hook:start_keyboard_listener" : "no state");
    };
    h.housekeeping = [](std::shared_ptr<AppState> state, Shell& s) {
      static_cast<FakeShell&>(s).record(state ? "hook:housekeeping" : "no state");
    };
    h.selftest = [](std::shared_ptr<AppState> state, Shell& s) {
      static_cast<FakeShell&>(s).record(state ? "hook:selftest" : "no state");
    };
    h.show_at_launch = [](Shell& s) { static_cast<FakeShell&>(s).record("hook:show_at_launch"); };
    return h;
  }

  std::expected<void, std::string> run(std::vector<std::string> args = {"/usr/bin/velloran"}) {
    auto result = setup(shell, args, hooks());
    if (result) {
      ++started_housekeeping;
      const bool login = std::find(args.begin(), args.end(), "--autostart") != args.end();
      const auto& access = shell.access ? shell.access : shell.tap;
      const bool shown = !(login && shell.state()->settings.get().welcomed && access->granted);
      started_show += shown ? 1 : 0;
      started_selftest += std::getenv("VELLORAN_SELFTEST") ? 1 : 0;
    }
    return result;
  }

  std::vector<std::string> log_lines() { return lines_of(read_text(data / "velloran.log")); }

  EngineStatus status() {
    auto state = shell.state();
    std::lock_guard lock(state->engine->mutex);
    return state->engine->engine.status();
  }

  TempDir data;
  TempDir resources;
  FakeShell shell;
  std::shared_ptr<testing::FakeAudioHost> host = std::make_shared<testing::FakeAudioHost>();
  std::shared_ptr<testing::SteppedClock> clock = std::make_shared<testing::SteppedClock>();
  int started_housekeeping = 0;
  int started_show = 0;
  int started_selftest = 0;
};

TEST_F(Setup, RunsItsStepsInOrder) {
  ::setenv("VELLORAN_SELFTEST", "", 1);
  ASSERT_TRUE(run().has_value());
  ASSERT_TRUE(eventually([&] { return threads_done(); }, 5s));
  const auto calls = shell.calls();
  const std::vector<std::string> order = {
      "set_accessory_activation_policy",
      "resource_dir",
      "manage",
      "create_check_item toggle true",
      "create_item open",
      "create_item quit",
      "create_separator",
      "create_menu 4",
      "create_tray_icon main",
      "webview_window main",
      "on_window_event",
      "hook:start_keyboard_listener",
      "autostart_enable",
  };
  long last = -1;
  for (const std::string& call : order) {
    const long at = position(calls, call);
    EXPECT_GT(at, last) << call;
    last = at;
  }
  // The threads start after the first-run step; which runs first is theirs to decide.
  for (const char* thread : {"hook:housekeeping", "hook:selftest", "hook:show_at_launch"}) {
    EXPECT_GT(position(calls, thread), last) << thread;
  }
  // With the data folder given, the shell's folders are not asked for.
  EXPECT_EQ(position(calls, "data_dir"), -1);
  EXPECT_EQ(position(calls, "config_dir"), -1);

  EXPECT_EQ(log_lines(), (std::vector<std::string>{"starting Velloran 0.1.0 on linux",
                                                   "loaded SoundFont and 2 pieces",
                                                   "start at login enabled"}));
}

// What the shell did before the log was open stands right after the first line.
TEST_F(Setup, TheShellsNotesFollowTheFirstLogLine) {
  shell.notes = {"the shell did one thing", "and another"};
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"starting Velloran 0.1.0 on linux",
                                                   "the shell did one thing", "and another",
                                                   "loaded SoundFont and 2 pieces",
                                                   "start at login enabled"}));
}

TEST_F(Setup, BuildsTheStateAndTheTray) {
  ASSERT_TRUE(run().has_value());
  auto state = shell.state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->settings_path, data / "settings.json");
  EXPECT_EQ(state->pieces_dir, resources / "pieces");
  ASSERT_EQ(state->pieces.size(), 2u);
  EXPECT_EQ(state->pieces[1].id, "b");
  EXPECT_FALSE(state->pin);
  EXPECT_FALSE(state->visible);
  EXPECT_FALSE(state->listening);
  EXPECT_EQ(state->key_events, 0u);
  EXPECT_EQ(state->current_piece.get(), std::nullopt);
  EXPECT_TRUE(state->log_file.is_open());
  const auto hidden_for = std::chrono::steady_clock::now() - state->last_hidden.get();
  EXPECT_GE(hidden_for, 1s);
  EXPECT_LT(hidden_for, 3s);
  clock->settle();
  EXPECT_EQ(status().sample_rate, 48000u);  // the audio output's device rate

  auto* tray = shell.tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->spec.tooltip, "Velloran is on");
  EXPECT_FALSE(tray->spec.menu_on_left_click);
  auto* menu = dynamic_cast<testing::FakeMenu*>(tray->spec.menu.get());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->entries.size(), 4u);
  auto* toggle = dynamic_cast<testing::FakeCheckItem*>(menu->entries[0].get());
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->spec.text, "Play notes while typing");
  EXPECT_TRUE(toggle->checked());
  EXPECT_EQ(state->toggle_item.get().get(), toggle);
  const char* texts[] = {"Open Velloran", nullptr, "Quit Velloran"};
  for (std::size_t i = 1; i < 4; ++i) {
    auto* item = dynamic_cast<testing::FakeMenuItem*>(menu->entries[i].get());
    ASSERT_NE(item, nullptr);
    if (texts[i - 1]) {
      ASSERT_TRUE(item->spec.has_value());
      EXPECT_EQ(item->spec->text, texts[i - 1]);
      EXPECT_FALSE(item->spec->accelerator.has_value());
    } else {
      EXPECT_FALSE(item->spec.has_value());
    }
  }
  auto* icon = dynamic_cast<testing::FakeIcon*>(tray->spec.icon.get());
  ASSERT_NE(icon, nullptr);
  EXPECT_GT(icon->bytes, 0u);

  // The handlers reach the hooks with the shell.
  tray->spec.on_menu_event(MenuEvent{"quit"});
  tray->spec.on_tray_event(TrayClick{});
  WindowEvent focus = FocusChanged{false};
  shell.window.fire(focus);
  const auto calls = shell.calls();
  EXPECT_NE(position(calls, "hook:menu quit"), -1);
  EXPECT_NE(position(calls, "hook:tray"), -1);
  EXPECT_NE(position(calls, "hook:window pin=false"), -1);
}

TEST_F(Setup, TheSoundSwitchedOffShowsInTheTray) {
  write_text(data / "settings.json", R"({"enabled": false, "autostart_set": true})");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(shell.tray()->spec.tooltip, "Velloran is off");
  EXPECT_NE(position(shell.calls(), "create_check_item toggle false"), -1);
  EXPECT_FALSE(status().enabled);
}

TEST_F(Setup, PinReachesTheWindowHandler) {
  ::setenv("VELLORAN_PIN", "", 1);
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(shell.state()->pin);
  WindowEvent close = CloseRequested{};
  shell.window.fire(close);
  EXPECT_NE(position(shell.calls(), "hook:window pin=true"), -1);
}

TEST_F(Setup, WithoutAWindowNoHandlerIsRegistered) {
  shell.remove_window();
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(position(shell.calls(), "on_window_event"), -1);
}

TEST_F(Setup, TheFirstRunRegistersStartAtLoginAndSaves) {
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(shell.autostart());
  Settings expected;
  expected.autostart_set = true;
  EXPECT_EQ(load_settings(data / "settings.json"), expected);
  EXPECT_TRUE(shell.state()->settings.get().autostart_set);

  // Once set, later starts leave start at login alone.
  FakeShell second;
  second.resources = resources.path();
  ASSERT_TRUE(setup(second, std::vector<std::string>{"velloran"}, hooks()).has_value());
  EXPECT_EQ(position(second.calls(), "autostart_enable"), -1);
  EXPECT_TRUE(eventually([&] { return position(second.calls(), "hook:show_at_launch") != -1 &&
                                      position(second.calls(), "hook:housekeeping") != -1; },
                         5s));
}

TEST_F(Setup, NoAutostartWritesNothing) {
  ::setenv("VELLORAN_NO_AUTOSTART", "", 1);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(position(shell.calls(), "autostart_enable"), -1);
  EXPECT_FALSE(fs::exists(data / "settings.json"));
  EXPECT_FALSE(shell.state()->settings.get().autostart_set);
}

TEST_F(Setup, AFailedRegistrationIsLoggedAndCountsAsMade) {
  shell.fail("autostart_enable", "no autostart folder");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(log_lines().back(), "could not enable start at login: no autostart folder");
  EXPECT_TRUE(load_settings(data / "settings.json").autostart_set);
}

TEST_F(Setup, VolumesAreClampedInTheEngineAndTheSettings) {
  write_text(data / "settings.json",
             R"({"key_volume": 2.0, "backing_volume": -1, "backing_style": "jazz",
                 "layout": "chromatic", "follow_typing": false, "autostart_set": true})");
  ASSERT_TRUE(run().has_value());
  const EngineStatus s = status();
  EXPECT_EQ(s.key_volume, 1.5f);
  EXPECT_EQ(s.backing_volume, 0.0f);
  EXPECT_EQ(s.backing_style, Style::Jazz);
  EXPECT_EQ(s.layout, Layout::Chromatic);
  EXPECT_FALSE(s.follow_typing);
  EXPECT_EQ(s.transpose, 0);
  EXPECT_EQ(s.piece, std::nullopt);
  const Settings settings = shell.state()->settings.get();
  EXPECT_EQ(settings.key_volume, 1.5f);
  EXPECT_EQ(settings.backing_volume, 0.0f);
  // Nothing was saved yet: the clamped values reach the file with the next save.
  EXPECT_NE(read_text(data / "settings.json").find("2.0"), std::string::npos);
  save_settings(*shell.state());
  EXPECT_EQ(load_settings(data / "settings.json").key_volume, 1.5f);
}

TEST_F(Setup, AnUnknownInstrumentPlaysPianoAndIsKept) {
  write_text(data / "settings.json", R"({"instrument": "theremin"})");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(status().instrument, "piano");
  EXPECT_EQ(shell.state()->settings.get().instrument, "theremin");
  EXPECT_EQ(load_settings(data / "settings.json").instrument, "theremin");
}

TEST_F(Setup, AKnownInstrumentIsPlayed) {
  write_text(data / "settings.json", R"({"instrument": "nylon_guitar", "autostart_set": true})");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(status().instrument, "nylon_guitar");
}

TEST_F(Setup, AMissingSoundFontNamesTheStagedPath) {
  fs::remove(resources / "soundfont/GeneralUser-GS.sf2");
  EXPECT_EQ(run(), std::unexpected(std::string(
                       "could not read the SoundFont at "
                       "\"/nonexistent/velloran-staged/soundfont/GeneralUser-GS.sf2\": "
                       "No such file or directory")));
  EXPECT_EQ(shell.state(), nullptr);
  EXPECT_EQ(log_lines().back(), "could not read the SoundFont at "
                                "\"/nonexistent/velloran-staged/soundfont/GeneralUser-GS.sf2\": "
                                "No such file or directory");
}

TEST_F(Setup, AnUnreadableOrBrokenSoundFontEndsSetup) {
  const auto path = resources / "soundfont/GeneralUser-GS.sf2";
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(run(), std::unexpected("could not read the SoundFont at " + quoted_text(path.native()) +
                                   ": Is a directory"));
  fs::remove(path);
  write_text(path, "RIFF....not a SoundFont");
  auto broken = run();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("could not read SoundFont: ")) << broken.error();
  EXPECT_EQ(log_lines().back(), broken.error());
}

TEST_F(Setup, AMissingCatalogueIsEmptyAndLogged) {
  fs::remove(resources / "pieces/pieces.json");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(shell.state()->pieces.empty());
  EXPECT_EQ(log_lines()[1], "loaded SoundFont and 0 pieces");
}

TEST_F(Setup, ShowsTheWidgetUnlessAWelcomedUserLogsInWithPermission) {
  const struct {
    std::vector<std::string> args;
    bool welcomed;
    bool granted;
    bool shown;
  } cases[] = {
      {{"/usr/bin/velloran"}, true, true, true},
      {{"/usr/bin/velloran", "--autostart"}, true, true, false},
      {{"--autostart"}, true, true, false},
      {{"/usr/bin/velloran", "--autostart"}, false, true, true},
      {{"/usr/bin/velloran", "--autostart"}, true, false, true},
      {{"/usr/bin/velloran", "--autostartx"}, true, true, true},
      {{"/usr/bin/velloran", "--AUTOSTART"}, true, true, true},
  };
  for (const auto& c : cases) {
    TempDir folder;
    ::setenv("VELLORAN_DATA_DIR", folder.path().c_str(), 1);
    write_text(folder / "settings.json", std::string(R"({"autostart_set": true, "welcomed": )") +
                                             (c.welcomed ? "true}" : "false}"));
    FakeShell one;
    one.resources = resources.path();
    one.tap->granted = c.granted;
    ::setenv("VELLORAN_NO_PROMPT", "", 1);
    ASSERT_TRUE(setup(one, c.args, hooks()).has_value());
    const auto shown = [&] { return position(one.calls(), "hook:show_at_launch") != -1; };
    ASSERT_TRUE(eventually([&] { return position(one.calls(), "hook:housekeeping") != -1; }, 5s));
    if (c.shown) {
      EXPECT_TRUE(eventually(shown, 5s)) << c.args.back();
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(shown()) << c.args.back();
    }
  }
}

TEST_F(Setup, AsksForThePermissionOnlyWhenMissingAndAllowed) {
  shell.tap->granted = false;
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(shell.tap->requests, 1);
  EXPECT_NE(std::find(log_lines().begin(), log_lines().end(),
                      "keyboard permission not granted yet, asking"),
            log_lines().end());
}

// A Wayland session without a readable keyboard: X11 can listen, the devices refuse. The
// permission is theirs: setup asks them, and a login launch still shows the widget.
TEST_F(Setup, AsksAndShowsByTheKeyboardAccessNotTheListeners) {
  write_text(data / "settings.json", R"({"autostart_set": true, "welcomed": true})");
  shell.access = std::make_shared<testing::ListenAccessTap>();
  shell.access->granted = false;
  ASSERT_TRUE(run({"/usr/bin/velloran", "--autostart"}).has_value());
  EXPECT_EQ(shell.access->requests, 1);
  EXPECT_EQ(shell.tap->requests, 0);
  EXPECT_NE(std::find(log_lines().begin(), log_lines().end(),
                      "keyboard permission not granted yet, asking"),
            log_lines().end());
  EXPECT_NE(position(shell.calls(), "hook:start_keyboard_listener"), -1);
  EXPECT_TRUE(eventually([&] { return position(shell.calls(), "hook:show_at_launch") != -1; }, 5s));
}

TEST_F(Setup, NoPromptOrAGrantAsksNothing) {
  for (bool granted : {true, false}) {
    TempDir folder;
    ::setenv("VELLORAN_DATA_DIR", folder.path().c_str(), 1);
    if (!granted) ::setenv("VELLORAN_NO_PROMPT", "", 1);
    FakeShell one;
    one.resources = resources.path();
    one.tap->granted = granted;
    ASSERT_TRUE(setup(one, std::vector<std::string>{"velloran"}, hooks()).has_value());
    EXPECT_EQ(one.tap->requests, 0);
    for (const auto& line : lines_of(read_text(folder / "velloran.log"))) {
      EXPECT_NE(line, "keyboard permission not granted yet, asking");
    }
    ASSERT_TRUE(eventually([&] { return position(one.calls(), "hook:show_at_launch") != -1 &&
                                        position(one.calls(), "hook:housekeeping") != -1; },
                           5s));
  }
}

TEST_F(Setup, TheLogIsEmptiedOnlyWhenLargerThanAMillionBytes) {
  for (const std::size_t size : {1'000'000u, 1'000'001u}) {
    TempDir folder;
    ::setenv("VELLORAN_DATA_DIR", folder.path().c_str(), 1);
    ::setenv("VELLORAN_NO_AUTOSTART", "", 1);
    write_text(folder / "velloran.log", std::string(size, 'x'));
    FakeShell one;
    one.resources = resources.path();
    ASSERT_TRUE(setup(one, std::vector<std::string>{"velloran"}, hooks()).has_value());
    const std::string text = read_text(folder / "velloran.log");
    if (size == 1'000'000u) {
      EXPECT_EQ(text.substr(0, size), std::string(size, 'x'));
      EXPECT_EQ(lines_of(text.substr(size))[0], "starting Velloran 0.1.0 on linux");
    } else {
      EXPECT_EQ(lines_of(text)[0], "starting Velloran 0.1.0 on linux");
    }
    ASSERT_TRUE(eventually([&] { return position(one.calls(), "hook:show_at_launch") != -1 &&
                                        position(one.calls(), "hook:housekeeping") != -1; },
                           5s));
  }
}

TEST_F(Setup, AnUnopenableLogLeavesLoggingOffAndSaysSo) {
  fs::create_directory(data / "velloran.log");
  const std::string said = stderr_of([&] { ASSERT_TRUE(run().has_value()); });
  EXPECT_EQ(said, "Velloran runs without a log: could not open " +
                      quoted_text((data / "velloran.log").native()) + ": Is a directory\n");
  EXPECT_FALSE(shell.state()->log_file.is_open());
  EXPECT_TRUE(fs::is_directory(data / "velloran.log"));
}

// A settings.json that is there but cannot be read gives the defaults; the first save
// keeps it beside itself as settings.bad, and one log line says why. Through a link, it
// is kept beside the link's target.
TEST_F(Setup, AnUnreadSettingsFileIsKeptAsSettingsBad) {
  enum class Kind { Text, Fifo, Folder, Missing };
  const struct {
    const char* what;
    Kind kind;
    std::string text;
    // Why it was not read; none when nothing is kept.
    const char* reason;
  } cases[] = {
      {"malformed JSON", Kind::Text, R"({"instrument": "organ", "welcomed": true,)",
       "not valid settings JSON"},
      {"a member of the wrong type", Kind::Text, R"({"instrument": "organ", "key_volume": "0.3"})",
       "not valid settings JSON"},
      {"an empty file", Kind::Text, "", "not valid settings JSON"},
      {"a FIFO", Kind::Fifo, "", "not a regular file"},
      {"a folder", Kind::Folder, "", "not a regular file"},
      {"no file", Kind::Missing, "", nullptr},
      {"a readable file", Kind::Text, R"({"instrument": "organ"})", nullptr},
  };
  ::setenv("VELLORAN_NO_PROMPT", "", 1);
  for (const auto& c : cases) {
    for (const bool linked : {false, true}) {
      const std::string what = std::string(c.what) + (linked ? " behind a link" : "");
      TempDir folder;
      ::setenv("VELLORAN_DATA_DIR", folder.path().c_str(), 1);
      const fs::path file = linked ? folder / "dotfiles/velloran.json" : folder / "settings.json";
      const fs::path bad = linked ? folder / "dotfiles/velloran.bad" : folder / "settings.bad";
      fs::create_directory(folder / "dotfiles");
      if (linked) fs::create_symlink("dotfiles/velloran.json", folder / "settings.json");
      if (c.kind == Kind::Text) write_text(file, c.text);
      if (c.kind == Kind::Fifo) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      }
      if (c.kind == Kind::Folder) {
        fs::create_directory(file);
        write_text(file / "inside", "kept");
      }

      FakeShell one;
      one.resources = resources.path();
      FifoRelease release(file);
      // The first-run step saves.
      ASSERT_TRUE(setup(one, std::vector<std::string>{"velloran"}, hooks()).has_value()) << what;
      EXPECT_FALSE(release.released()) << what << ": start-up blocked on the FIFO";
      ASSERT_TRUE(eventually([&] { return position(one.calls(), "hook:show_at_launch") != -1 &&
                                          position(one.calls(), "hook:housekeeping") != -1; },
                             5s));
      const Settings read = one.state()->settings.get();
      EXPECT_EQ(read.instrument, c.reason || c.kind == Kind::Missing ? "piano" : "organ") << what;
      save_settings(*one.state());
      EXPECT_EQ(parse_settings(read_text(file)), read) << what;
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(folder / "settings.json")) << what;
      }

      std::vector<std::string> kept_lines;
      for (const std::string& line : lines_of(read_text(folder / "velloran.log"))) {
        if (line.starts_with("could not read ")) kept_lines.push_back(line);
      }
      if (!c.reason) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(bad))) << what;
        EXPECT_EQ(kept_lines, std::vector<std::string>{}) << what;
        continue;
      }
      // Once only, though two saves ran.
      EXPECT_EQ(kept_lines, std::vector<std::string>{"could not read " + quoted_text(file.native()) +
                                                     ": " + c.reason + "; kept it as " +
                                                     quoted_text(bad.native())})
          << what;
      switch (c.kind) {
        case Kind::Text: EXPECT_EQ(read_text(bad), c.text) << what; break;
        case Kind::Fifo: EXPECT_TRUE(fs::is_fifo(bad)) << what; break;
        case Kind::Folder: EXPECT_EQ(read_text(bad / "inside"), "kept") << what; break;
        case Kind::Missing: break;
      }
    }
  }
}

TEST_F(Setup, AnOlderSettingsBadIsReplaced) {
  write_text(data / "settings.bad", "from an earlier run");
  write_text(data / "settings.json", "{ not this time either");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(read_text(data / "settings.bad"), "{ not this time either");
  EXPECT_TRUE(load_settings(data / "settings.json").autostart_set);
}

TEST_F(Setup, ALogFolderThatCannotBeMadeEndsSetup) {
  write_text(data / "file", "");
  const auto folder = data / "file" / "logs";
  ::setenv("VELLORAN_DATA_DIR", folder.c_str(), 1);
  EXPECT_EQ(run(), std::unexpected("could not create " + quoted_text(folder.native()) +
                                   ": Not a directory"));
}

TEST_F(Setup, WithoutTheVariableTheShellsFoldersAreUsed) {
  ::unsetenv("VELLORAN_DATA_DIR");
  shell.data = data / "share" / "velloran";
  shell.config = data / "config" / "velloran";
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(fs::exists(data / "share/velloran/velloran.log"));
  EXPECT_EQ(shell.state()->settings_path, data / "config/velloran/settings.json");
  EXPECT_TRUE(fs::exists(data / "config/velloran/settings.json"));
  EXPECT_LT(position(shell.calls(), "data_dir"), position(shell.calls(), "config_dir"));
}

TEST_F(Setup, FolderAndTrayErrorsOfTheShellEndSetupWithTheirText) {
  for (const char* op : {"data_dir", "config_dir", "create_check_item", "create_item",
                         "create_separator", "create_menu", "decode_png", "create_tray_icon"}) {
    ::unsetenv("VELLORAN_DATA_DIR");
    FakeShell one;
    one.resources = resources.path();
    one.data = data / "share";
    one.config = data / "config";
    one.fail(op, std::string(op) + " failed");
    EXPECT_EQ(setup(one, std::vector<std::string>{"velloran"}, hooks()),
              std::unexpected(std::string(op) + " failed"));
    EXPECT_EQ(position(one.calls(), "hook:start_keyboard_listener"), -1) << op;
    // The folders come before the log; the tray's failures reach it.
    const auto log = data / "share" / "velloran.log";
    if (op == std::string("data_dir") || op == std::string("config_dir")) {
      EXPECT_FALSE(fs::exists(log)) << op;
    } else {
      EXPECT_EQ(lines_of(read_text(log)).back(), std::string(op) + " failed");
    }
  }
}

TEST_F(Setup, AnEmptyDataFolderIsTheCurrentFolder) {
  ::setenv("VELLORAN_DATA_DIR", "", 1);
  ::setenv("VELLORAN_NO_AUTOSTART", "", 1);
  const fs::path before = fs::current_path();
  fs::current_path(data.path());
  const auto result = run();
  fs::current_path(before);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(fs::exists(data / "velloran.log"));
  EXPECT_EQ(shell.state()->settings_path, fs::path("settings.json"));
}

TEST_F(Setup, AnIgnoredActivationPolicyFailure) {
  shell.fail("set_accessory_activation_policy", "not supported");
  EXPECT_TRUE(run().has_value());
}

// One reader's input in a whole start: settings.json, pieces.json, or the payload of one
// "set_key_volume" after start-up. Then the settings are saved; `saved` must stand in
// settings.json and `state` in the "get_state" reply, and `catalogue` is the "pieces"
// member of the "bootstrap" reply.
struct JsonInput {
  const char* what;
  std::string settings = R"({"autostart_set": true})";
  std::string pieces = R"([["a","A","C","a.mid"]])";
  std::string payload{};  // no command when empty
  CommandAnswer answer = std::string("null");
  std::string saved{};
  std::string state{};
  std::string catalogue =
      R"([{"id":"a","title":"A","composer":"C","file":"a.mid","gain":1.0,"transpose":0,"source":"","license":""}])";
};

void PrintTo(const JsonInput& input, std::ostream* out) { *out << input.what; }

using namespace std::string_literals;

const JsonInput JSON_INPUTS[] = {
    {.what = "settings with a NUL after the value: the defaults",
     .settings = "{\"enabled\": false, \"autostart_set\": true}\0{\"x\": 1}"s,
     .saved = "\"enabled\": true,",
     .state = "\"enabled\":true,"},
    {.what = "settings volumes beyond the double range: clamped",
     .settings = R"({"key_volume": 1e400, "backing_volume": -1e400, "autostart_set": true})",
     .saved = "\"key_volume\": 1.5,\n  \"backing_volume\": 0.0,",
     .state = "\"key_volume\":1.5,\"backing_volume\":0.0,"},
    {.what = "settings with unknown members beyond the double range: the others kept",
     .settings = R"({"x": 1e400, "enabled": false, "y": [-1e400], "autostart_set": true})",
     .saved = "\"enabled\": false,",
     .state = "\"enabled\":false,"},
    {.what = "a settings volume just above a tie of two floats",
     .settings = R"({"key_volume": 1.0000000596046448, "autostart_set": true})",
     .saved = "\"key_volume\": 1.0000001,",
     .state = "\"key_volume\":1.0000001,"},
    {.what = "a settings volume of negative zero",
     .settings = R"({"backing_volume": -0.0, "autostart_set": true})",
     .saved = "\"backing_volume\": 0.0,",
     .state = "\"backing_volume\":0.0,"},
    {.what = "a catalogue with a NUL after the value: empty",
     .pieces = "[[\"a\",\"A\",\"C\",\"a.mid\"]]\0junk"s,
     .catalogue = "[]"},
    {.what = "a gain beyond the double range: infinite",
     .pieces = R"([["a","A","C","a.mid",1e400]])",
     .catalogue =
         R"([{"id":"a","title":"A","composer":"C","file":"a.mid","gain":null,"transpose":0,"source":"","license":""}])"},
    {.what = "a catalogue entry with an unknown member beyond the double range: kept",
     .pieces = R"([{"id":"a","title":"A","composer":"C","file":"a.mid","x":-1e400}])"},
    {.what = "a gain just above a tie of two floats",
     .pieces = R"([["a","A","C","a.mid",1.0000000596046448]])",
     .catalogue =
         R"([{"id":"a","title":"A","composer":"C","file":"a.mid","gain":1.0000001,"transpose":0,"source":"","license":""}])"},
    {.what = "a payload with a NUL after the value: refused",
     .payload = "{\"volume\": 0.5}\0x"s,
     .answer = std::unexpected(
         R"(invalid argument "volume" for command "set_key_volume": the payload is not JSON)"s),
     .saved = "\"key_volume\": 0.8,",
     .state = "\"key_volume\":0.8,"},
    {.what = "a payload volume beyond the double range: clamped",
     .payload = R"({"volume": 1e400})",
     .saved = "\"key_volume\": 1.5,",
     .state = "\"key_volume\":1.5,"},
    {.what = "a payload volume beyond the negative double range: clamped",
     .payload = R"({"volume": -1e400})",
     .saved = "\"key_volume\": 0.0,",
     .state = "\"key_volume\":0.0,"},
    {.what = "a payload with an unknown member beyond the double range",
     .payload = R"({"x": 1e400, "volume": 0.5})",
     .saved = "\"key_volume\": 0.5,",
     .state = "\"key_volume\":0.5,"},
    {.what = "a payload volume just above a tie of two floats",
     .payload = R"({"volume": 1.0000000596046448})",
     .saved = "\"key_volume\": 1.0000001,",
     .state = "\"key_volume\":1.0000001,"},
    {.what = "a payload volume of negative zero",
     .payload = R"({"volume": -0.0})",
     .saved = "\"key_volume\": 0.0,",
     .state = "\"key_volume\":0.0,"},
};

class JsonInputs : public Setup, public ::testing::WithParamInterface<JsonInput> {};

TEST_P(JsonInputs, EndAtTheirValueAndReadEachNumberOnce) {
  const JsonInput& input = GetParam();
  write_text(data / "settings.json", input.settings);
  write_text(resources / "pieces/pieces.json", input.pieces);
  ASSERT_TRUE(run().has_value());
  const auto call = [&](std::string name, std::string payload) {
    std::optional<CommandAnswer> answer;
    CommandCall c{std::move(name), std::move(payload), [&](CommandAnswer a) { answer = a; }};
    EXPECT_TRUE(dispatch_command(shell, c));
    return answer.value_or(std::unexpected("no answer"s));
  };
  if (!input.payload.empty()) {
    EXPECT_EQ(call("set_key_volume", input.payload), input.answer);
  }
  save_settings(*shell.state());
  EXPECT_NE(read_text(data / "settings.json").find(input.saved), std::string::npos)
      << read_text(data / "settings.json");
  const std::string state = call("get_state", "").value_or("");
  EXPECT_NE(state.find(input.state), std::string::npos)
      << state.substr(0, state.find("\"key_notes\""));
  const std::string bootstrap = call("bootstrap", "").value_or("");
  EXPECT_TRUE(bootstrap.ends_with("\"pieces\":" + input.catalogue + "}")) << bootstrap;
}

INSTANTIATE_TEST_SUITE_P(Readers, JsonInputs, ::testing::ValuesIn(JSON_INPUTS));

}  // namespace
}  // namespace velloran
