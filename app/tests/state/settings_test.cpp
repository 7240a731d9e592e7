#include <velloran/settings.h>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <velloran/app_state.h>
#include <velloran/quoted.h>

#include "app_fixture.h"
#include "test_app.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::TestApp;
using testing::write_text;

constexpr char DEFAULT_TEXT[] =
    "{\n"
    "  \"enabled\": true,\n"
    "  \"instrument\": \"piano\",\n"
    "  \"layout\": \"melodic\",\n"
    "  \"key_volume\": 0.8,\n"
    "  \"backing_volume\": 0.45,\n"
    "  \"follow_typing\": true,\n"
    "  \"backing_style\": null,\n"
    "  \"match_key\": true,\n"
    "  \"welcomed\": false,\n"
    "  \"autostart_set\": false\n"
    "}";

testing::TestAppOptions settings_at(const fs::path& path) {
  testing::TestAppOptions options;
  options.settings_path = path;
  return options;
}

Settings with(auto change) {
  Settings s;
  change(s);
  return s;
}

// Runs `body` on a thread of its own in a mount namespace of its own, so that what it
// mounts nobody else sees and the mounts go with the thread; false when this process may
// not make one.
bool with_private_mounts(const std::function<void()>& body) {
  bool made = false;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    made = true;
    body();
  }).join();
  return made;
}

// Every path under `folder` whose name ends with `suffix`, links included.
std::vector<fs::path> files_ending(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().native().ends_with(suffix)) found.push_back(entry.path());
  }
  return found;
}

TEST(SettingsFile, TheDefaultsAreWrittenAsTheTwelveLines) {
  const std::string text = settings_json(Settings{});
  EXPECT_EQ(text, DEFAULT_TEXT);
  EXPECT_EQ(text.size(), 234u);
}

TEST(SettingsFile, FileTextsGiveTheirRecordOrTheDefaultsAsAWhole) {
  const Settings defaults;
  const struct {
    const char* what;
    std::string text;
    Settings expected;
  } cases[] = {
      {"empty file", "", defaults},
      {"empty object", "{}", defaults},
      {"empty array", "[]", defaults},
      {"only enabled", R"({"enabled": false})", with([](Settings& s) { s.enabled = false; })},
      {"two elements", R"([false, "church_organ"])", with([](Settings& s) {
         s.enabled = false;
         s.instrument = "church_organ";
       })},
      {"eleven elements",
       R"([false, "organ", "chromatic", 1, 1, false, "jazz", false, true, true, true])", defaults},
      {"all ten elements", R"([false, "organ", "chromatic", 1, 0.5, false, "jazz", false, true, true])",
       with([](Settings& s) {
         s = {false, "organ", Layout::Chromatic, 1.0f, 0.5f, false, Style::Jazz, false, true, true};
       })},
      {"a key twice", R"({"enabled": false, "welcomed": true, "enabled": false})", defaults},
      {"a string volume", R"({"enabled": false, "key_volume": "0.5"})", defaults},
      {"an unknown style", R"({"enabled": false, "backing_style": "polka"})", defaults},
      {"a trailing comma", R"({"enabled": false,})", defaults},
      {"text after the value", R"({"enabled": false} x)", defaults},
      {"a second value", R"({"enabled": false} {})", defaults},
      {"a capital-E key", R"({"Enabled": false, "welcomed": true})",
       with([](Settings& s) { s.welcomed = true; })},
      {"an unknown key given twice", R"({"x": [1, {"y": 2, "y": 3}], "x": null, "match_key": false})",
       with([](Settings& s) { s.match_key = false; })},
      {"integer volume 1", R"({"key_volume": 1})", with([](Settings& s) { s.key_volume = 1.0f; })},
      {"integer volume 5", R"({"key_volume": 5})", with([](Settings& s) { s.key_volume = 5.0f; })},
      {"exponent volume", R"({"backing_volume": 25E-2})",
       with([](Settings& s) { s.backing_volume = 0.25f; })},
      {"volume beyond the float range", R"({"key_volume": -1e39})",
       with([](Settings& s) { s.key_volume = -std::numeric_limits<float>::infinity(); })},
      {"object forms of layout and style",
       R"({"layout": {"chromatic": null}, "backing_style": {"lofi": null}})", with([](Settings& s) {
         s.layout = Layout::Chromatic;
         s.backing_style = Style::Lofi;
       })},
      {"style object holding a value", R"({"backing_style": {"lofi": 1}})", defaults},
      {"layout object of two members", R"({"layout": {"melodic": null, "chromatic": null}})",
       defaults},
      {"layout object naming it twice", R"({"layout": {"melodic": null, "melodic": null}})",
       defaults},
      {"unknown layout", R"({"layout": "Melodic"})", defaults},
      {"null layout", R"({"layout": null})", defaults},
      {"a number for a bool", R"({"enabled": 0})", defaults},
      {"a top-level string", R"("enabled")", defaults},
      {"white space around", " \r\n\t{\"welcomed\": true}\n ",
       with([](Settings& s) { s.welcomed = true; })},
      {"a byte-order mark", "\xEF\xBB\xBF{\"welcomed\": true}", defaults},
      {"a comment", "{\"welcomed\": true} // x", defaults},
      {"escapes decoded", R"({"instrument": "a\"\u00e9\n"})",
       with([](Settings& s) { s.instrument = "a\"\xc3\xa9\n"; })},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(parse_settings(c.text).value_or(defaults), c.expected) << c.what;
    write_text(dir / "settings.json", c.text);
    EXPECT_EQ(load_settings(dir / "settings.json"), c.expected) << c.what;
  }
}

TEST(SettingsFile, AMissingOrUnreadableFileGivesTheDefaults) {
  TempDir dir;
  EXPECT_EQ(load_settings(dir / "settings.json"), Settings{});
  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(load_settings(dir / "folder.json"), Settings{});
}

TEST(SettingsFile, EveryWrittenRecordReadsBackEqual) {
  const Settings records[] = {
      Settings{},
      {false, "church_organ", Layout::Chromatic, 1.5f, 0.0f, false, Style::Acoustic, false, true, true},
      with([](Settings& s) { s.instrument = "\"\\\b\f\n\r\t\x01\x1f caf\xc3\xa9 \xe2\x99\xaa"; }),
      with([](Settings& s) {
        s.key_volume = 1e-7f;
        s.backing_volume = 1e13f;
      }),
      with([](Settings& s) {
        s.key_volume = std::numeric_limits<float>::max();
        s.backing_volume = std::numeric_limits<float>::denorm_min();
      }),
      with([](Settings& s) {
        s.key_volume = 0.1f + 0.2f;
        s.backing_volume = 1.0f / 3.0f;
      }),
  };
  for (const Settings& s : records) {
    EXPECT_EQ(parse_settings(settings_json(s)), s) << settings_json(s);
  }
  for (const StyleInfo& style : STYLES) {
    const Settings s = with([&](Settings& r) { r.backing_style = style.id; });
    EXPECT_EQ(parse_settings(settings_json(s)), s) << settings_json(s);
  }
}

TEST(SaveSettings, CreatesTheFolderAndWritesTheWholeRecord) {
  TempDir dir;
  TestApp app(settings_at(dir / "a" / "b" / "settings.json"));
  app.state->settings.with([](Settings& s) { s.welcomed = true; });
  save_settings(*app.state);
  Settings expected;
  expected.welcomed = true;
  EXPECT_EQ(read_text(dir / "a" / "b" / "settings.json"), settings_json(expected));
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "settings.tmp"));
}

TEST(SaveSettings, ConcurrentSavesLeaveTheLatestWholeRecord) {
  TestApp app;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&app, t] {
      for (int i = 0; i < 50; ++i) {
        app.state->settings.with([&](Settings& s) {
          s.instrument = "instrument " + std::to_string(t) + " " + std::to_string(i);
          s.key_volume = static_cast<float>(i) / 50.0f;
        });
        save_settings(*app.state);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(parse_settings(read_text(app.state->settings_path)), app.state->settings.get());
}

TEST(SaveSettings, AStaleTemporaryFileIsIgnoredAndReplaced) {
  TestApp app;
  const auto folder = app.dir.path();
  write_text(folder / "settings.json", R"({"welcomed": true})");
  write_text(folder / "settings.tmp", "{ half a save");
  Settings loaded = load_settings(folder / "settings.json");
  EXPECT_TRUE(loaded.welcomed);

  app.state->settings.set(loaded);
  save_settings(*app.state);
  EXPECT_EQ(read_text(folder / "settings.json"), settings_json(loaded));
  EXPECT_FALSE(fs::exists(folder / "settings.tmp"));
}

TEST(SaveSettings, AFailedSaveKeepsTheOldFileAndTheRecord) {
  TestApp app;
  const auto folder = app.dir.path();
  write_text(folder / "settings.json", DEFAULT_TEXT);
  // settings.tmp cannot be written when a folder stands in its place.
  fs::create_directory(folder / "settings.tmp");
  app.state->settings.with([](Settings& s) { s.enabled = false; });
  save_settings(*app.state);
  EXPECT_EQ(read_text(folder / "settings.json"), DEFAULT_TEXT);
  EXPECT_FALSE(app.state->settings.get().enabled);

  // A folder that cannot be made at all (a file stands in its way).
  write_text(folder / "file", "");
  TestApp blocked(settings_at(folder / "file" / "settings.json"));
  save_settings(*blocked.state);
  EXPECT_TRUE(fs::is_regular_file(folder / "file"));

  if (::geteuid() != 0) {
    // A read-only folder, where permissions count.
    fs::remove(folder / "settings.tmp");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    save_settings(*app.state);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(read_text(folder / "settings.json"), DEFAULT_TEXT);
  }
}

TEST(SaveSettings, ALeftoverTemporaryLinkIsReplacedAndNeverFollowed) {
  for (const bool victim_exists : {true, false}) {
    TestApp app;
    const auto folder = app.dir.path();
    if (victim_exists) write_text(folder / "victim", "precious");
    fs::create_symlink(folder / "victim", folder / "settings.tmp");
    app.state->settings.with([](Settings& s) { s.welcomed = true; });
    save_settings(*app.state);
    EXPECT_EQ(parse_settings(read_text(folder / "settings.json")), app.state->settings.get());
    EXPECT_FALSE(fs::is_symlink(folder / "settings.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "settings.tmp")));
    if (victim_exists) {
      EXPECT_EQ(read_text(folder / "victim"), "precious");
    } else {
      EXPECT_FALSE(fs::exists(folder / "victim"));
    }
  }
}

// settings.json as dotfile managers keep it: a link into another folder. Saves update the
// file at the end of the links and leave every link as it was.
TEST(SaveSettings, ALinkedSettingsFileStaysALinkToTheUpdatedFile) {
  const struct {
    const char* what;
    // Links made in order, each a path under the folder and the target text it holds; a
    // target starting with "/" is taken under the folder, as an absolute one.
    std::vector<std::pair<std::string, std::string>> links;
    std::string file;
    bool file_exists;
  } cases[] = {
      {"a relative target", {{"conf/settings.json", "../dotfiles/velloran.json"}},
       "dotfiles/velloran.json", true},
      {"a target beside the link", {{"conf/settings.json", "real.json"}}, "conf/real.json", true},
      {"an absolute target", {{"conf/settings.json", "/dotfiles/settings.json"}},
       "dotfiles/settings.json", true},
      {"a chain of two links",
       {{"conf/settings.json", "../stow/settings.json"}, {"stow/settings.json", "../dotfiles/s.json"}},
       "dotfiles/s.json", true},
      {"a target not made yet", {{"conf/settings.json", "../dotfiles/velloran.json"}},
       "dotfiles/velloran.json", false},
      {"a target named like the temporary file", {{"conf/settings.json", "../dotfiles/v.tmp"}},
       "dotfiles/v.tmp", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* folder : {"conf", "dotfiles", "stow"}) fs::create_directory(dir / folder);
    if (c.file_exists) write_text(dir / c.file, DEFAULT_TEXT);
    for (const auto& [link, target] : c.links) {
      fs::create_symlink(target.starts_with('/') ? dir.path().native() + target : target, dir / link);
    }
    TestApp app(settings_at(dir / "conf/settings.json"));
    app.state->settings.with([](Settings& s) { s.layout = Layout::Chromatic; });
    save_settings(*app.state);
    app.state->settings.with([](Settings& s) { s.key_volume = 0.5f; });
    save_settings(*app.state);

    EXPECT_EQ(parse_settings(read_text(dir / c.file)), app.state->settings.get()) << c.what;
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(dir / link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(dir / link).native(),
                target.starts_with('/') ? dir.path().native() + target : target)
          << c.what;
    }
    EXPECT_EQ(files_ending(dir.path(), ".tmp").size(), c.file.ends_with(".tmp") ? 1u : 0u) << c.what;
  }
}

// A full disk or a read-only folder: every save fails, and the log says so once for each
// run of failures with the system's reason, not once per slider step.
TEST(SaveSettings, AFailedSaveIsLoggedOnceForEachRunOfFailures) {
  const struct {
    const char* what;
    std::function<void(const fs::path& folder, bool failing)> make;
    const char* reason;
  } cases[] = {
      {"a full disk",
       [](const fs::path& folder, bool failing) {
         if (!failing) {
           fs::remove(folder / "filler");
           return;
         }
         std::ofstream(folder / "filler", std::ios::binary) << std::string(1 << 20, 'x');
       },
       "No space left on device"},
      {"a read-only folder",
       [](const fs::path& folder, bool failing) {
         const unsigned long flags = MS_REMOUNT | (failing ? MS_RDONLY : 0);
         ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k"), 0);
       },
       "Read-only file system"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path folder = dir / "conf";
    fs::create_directory(folder);
    testing::AppFixture app(settings_at(folder / "settings.json"));
    std::vector<std::string> while_failing;
    const bool mounted = with_private_mounts([&] {
      ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0);
      write_text(folder / "settings.json", DEFAULT_TEXT);
      for (const bool failing : {true, false, true}) {
        c.make(folder, failing);
        for (int step = 1; step <= 3; ++step) {
          app.state->settings.with([&](Settings& s) { s.key_volume = static_cast<float>(step) / 10.0f; });
          save_settings(*app.state);
        }
        if (failing) while_failing.push_back(read_text(folder / "settings.json"));
      }
    });
    if (!mounted) GTEST_SKIP() << "no mount namespace of our own here";
    Settings expected;
    expected.key_volume = 0.3f;
    EXPECT_EQ(while_failing, (std::vector<std::string>{DEFAULT_TEXT, settings_json(expected)})) << c.what;
    EXPECT_EQ(app.state->settings.get(), expected) << c.what;
    const std::string line = "could not save the settings to " +
                             quoted_text((folder / "settings.json").native()) + ": " + c.reason;
    EXPECT_EQ(app.log_messages(), (std::vector<std::string>{line, line})) << c.what;
  }
}

}  // namespace
}  // namespace velloran
