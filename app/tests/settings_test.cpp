/*
 * Pins down the JSON form of the settings record and how it is loaded and saved. One table feeds
 * the same texts to parse_settings and, through a file, to load_settings; the round-trip test
 * sends records the other way, through settings_json and back. The save tests change the record
 * held in an app's state, call save_settings and then look at settings.json and at settings.tmp
 * beside it, also with several threads saving at once and with saves that have to fail.
 */
#include <velloran/settings.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <velloran/app_state.h>

#include "test_app.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::TestApp;
using testing::write_text;

// The text ends at the closing brace, without a newline. The failed-save test also uses it as the
// old file content that must survive.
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

// Starts from the defaults, so a case names just the fields that differ. The change must take its
// Settings by reference, or its edits are lost.
Settings with(auto change) {
  Settings s;
  change(s);
  return s;
}

TEST(SettingsFile, TheDefaultsAreWrittenAsTheTwelveLines) {
  const std::string text = settings_json(Settings{});
  EXPECT_EQ(text, DEFAULT_TEXT);
  EXPECT_EQ(text.size(), 234u);
}

TEST(SettingsFile, FileTextsGiveTheirRecordOrTheDefaultsAsAWhole) {
  const Settings defaults;
  // A text is taken as a whole or not at all: where one member is bad, the good ones beside it are
  // dropped too, as with "enabled": false next to a string volume. Unknown keys are skipped, even
  // when repeated, but a known key given twice spoils the record although both values agree.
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
         // Array elements are matched by position: false lands in enabled and the name in
         // instrument, while the eight fields after them keep their defaults.
         s.enabled = false;
         s.instrument = "church_organ";
       })},
      {"eleven elements",
       R"([false, "organ", "chromatic", 1, 1, false, "jazz", false, true, true, true])", defaults},
      {"all ten elements", R"([false, "organ", "chromatic", 1, 0.5, false, "jazz", false, true, true])",
       with([](Settings& s) {
         // This list relies on the declaration order of the fields in Settings, which is also the
         // order of the array form.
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
         // A choice may be written as an object with its name as the sole key and null as the
         // value, so {"chromatic": null} means the same as "chromatic".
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
    // Falling back to the defaults here makes a rejected text and an accepted text without members
    // look alike, so the table does not tell the two apart.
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
  // The comparison is exact, so the writer has to give enough digits to restore each float: very
  // small and very large values, the ends of the float range, and fractions such as one third that
  // have no finite decimal form. The strings cover quotes, control characters and text beyond
  // ASCII.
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
    // A result without a value is unequal to any record, so a text that fails to parse fails here
    // too.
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
    // Each thread saves after each of its changes, 400 saves in all. Whichever change comes last,
    // the file must end up holding it: a save that wrote an older copy of the record after a newer
    // one would show in the comparison below.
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
  // Cut-off JSON, as an interrupted save could leave it. Loading must not look at it, and the next
  // save must get past it.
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
  // The record now differs from the file, so a save that got through would change the text checked
  // below.
  app.state->settings.with([](Settings& s) { s.enabled = false; });
  save_settings(*app.state);
  EXPECT_EQ(read_text(folder / "settings.json"), DEFAULT_TEXT);
  EXPECT_FALSE(app.state->settings.get().enabled);

  // A folder that cannot be made at all (a file stands in its way).
  write_text(folder / "file", "");
  // The folder of this path is a regular file, so creating it fails. The save has to return
  // without an exception and leave that file in place.
  TestApp blocked(settings_at(folder / "file" / "settings.json"));
  save_settings(*blocked.state);
  EXPECT_TRUE(fs::is_regular_file(folder / "file"));

  // Root may write in spite of the permission bits, so the check would fail for that user.
  if (::geteuid() != 0) {
    // A read-only folder, where permissions count.
    fs::remove(folder / "settings.tmp");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    save_settings(*app.state);
    // Write access comes back before the check, since entries of a read-only folder cannot be
    // deleted when the test cleans up.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(read_text(folder / "settings.json"), DEFAULT_TEXT);
  }
}

}  // namespace
}  // namespace velloran
