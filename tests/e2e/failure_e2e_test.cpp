#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "desktop.h"
#include "program.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

TEST(FailureE2eTest, WithoutADisplayItCannotStartAndSaysWhy) {
  Desktop desktop;
  Program program(desktop, {.env = {{"DISPLAY", std::nullopt}}});
  EXPECT_EQ(program.wait_exit(), 101);
  EXPECT_EQ(program.output(), "Velloran could not start: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
  Program unreachable(desktop, {.env = {{"DISPLAY", ":999"}}});
  EXPECT_EQ(unreachable.wait_exit(), 101);
  EXPECT_EQ(unreachable.output(), "Velloran could not start: cannot open the X display :999\n");
}

// An installed program finds its resources in share/velloran beside its bin/. One whose
// SoundFont cannot be read ends start-up with the setup failure naming the path, and
// without a core dump.
TEST(FailureE2eTest, ASoundFontThatCannotBeReadEndsStartUpNamingIt) {
  Desktop desktop;
  const auto prefix = desktop.root() / "prefix";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(program_path(), prefix / "bin/velloran");
  // A folder where the file should be: it exists, so it is the one the program reads.
  const auto soundfont = prefix / "share/velloran/soundfont/GeneralUser-GS.sf2";
  std::filesystem::create_directories(soundfont);
  Program program(desktop, {.program = prefix / "bin/velloran"});
  const auto status = program.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1) << "a signal ended it: " << *status;
  const std::string reason = "could not read the SoundFont at \"" + soundfont.string() + "\": Is a directory";
  const std::string message = "Failed to setup app: error encountered during setup hook: " + reason + "\n";
  EXPECT_NE(program.output().find(message), std::string::npos) << program.output();
  // The log says it too, for a start from the desktop where no terminal shows the message.
  std::istringstream log(program.log());
  std::string line, last;
  while (std::getline(log, line)) last = line;
  EXPECT_TRUE(last.ends_with(" " + reason)) << program.log();
}

// With the SoundFont neither beside the program nor in the build's resources, start-up fails
// naming where it last looked. The build's copy is hidden in a mount namespace of the
// program's own, so other tests still find it.
TEST(FailureE2eTest, ASoundFontFoundNowhereEndsStartUpNamingThePath) {
  Desktop desktop;
  const std::filesystem::path soundfont = VELLORAN_SOUNDFONT_PATH;
  const auto empty = desktop.root() / "empty";
  std::filesystem::create_directories(empty);
  const std::string script = "mount --bind '" + empty.string() + "' '" + soundfont.parent_path().string() +
                             "' || exit 77; exec '" + program_path().string() + "'";
  Program program(desktop, {.args = {"--mount", "--propagation", "private", "sh", "-c", script},
                            .program = "/usr/bin/unshare"});
  const auto status = program.wait_exit();
  ASSERT_TRUE(status.has_value());
  if (*status == 77 || program.output().starts_with("unshare:")) {
    GTEST_SKIP() << "no mount namespace here: " << program.output();
  }
  EXPECT_EQ(*status, 1) << program.output();
  const std::string message = "Failed to setup app: error encountered during setup hook: "
                              "could not read the SoundFont at \"" + soundfont.string() +
                              "\": No such file or directory\n";
  EXPECT_NE(program.output().find(message), std::string::npos) << program.output();
}

// FIFOs in place of settings.json and velloran.log, which nothing writes or reads: start-up
// goes on past both, runs without a log and says so, and keeps the FIFO aside at its first
// save.
TEST(FailureE2eTest, FifosInPlaceOfTheSettingsAndTheLogBlockNothing) {
  Desktop desktop;
  const auto settings = desktop.data_dir() / "settings.json";
  const auto log = desktop.data_dir() / "velloran.log";
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  Program program(desktop);
  ASSERT_TRUE(wait_until([&] { return widget_geometry(desktop).has_value(); }, 15s)) << program.output();
  const std::string said = "Velloran runs without a log: could not open \"" + log.string() +
                           "\": not a regular file\n";
  EXPECT_NE(program.output().find(said), std::string::npos) << program.output();
  EXPECT_TRUE(std::filesystem::is_fifo(desktop.data_dir() / "settings.bad"));
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  EXPECT_TRUE(std::filesystem::is_fifo(log));
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

// The settings cannot be saved when their folder is a file; the program runs on.
TEST(FailureE2eTest, ASettingsFolderThatCannotBeWrittenLeavesTheProgramRunning) {
  Desktop desktop;
  std::ofstream(desktop.config_home() / "velloran") << "in the way";
  Program program(desktop, {.data_dir = false});
  const auto log = desktop.home() / ".local/share/velloran/velloran.log";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(log); }, 15s)) << program.output();
  ASSERT_TRUE(wait_until([&] { return widget_geometry(desktop).has_value(); }, 15s)) << program.output();
  EXPECT_TRUE(program.running());
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace velloran::testing
