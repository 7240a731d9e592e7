/*
 * Checks the autostart entry through its whole life on disk, the quoting of its Exec line, and the
 * choice of its folder. The tests that write files work under a new temporary folder for each
 * test; the quoting and folder tests only compare strings and paths.
 */
#include "autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velloran {
namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/velloran-autostart-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // A file that cannot be opened reads as an empty string, which fails the text checks instead of
  // throwing.
  std::string entry_text(const XdgAutostart& autostart) {
    std::ifstream in(autostart.entry_path());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root;
};

TEST_F(AutostartTest, EnableWritesAnEntryThatIsEnabledUntilDisabled) {
  const XdgAutostart autostart(root / "config/autostart", "/opt/velloran/bin/velloran");
  // Neither the folder nor the entry exists yet, and that counts as disabled, not as an error. The
  // enable call below has to create both levels of the path.
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  EXPECT_EQ(autostart.entry_path(), root / "config/autostart/Velloran.desktop");
  const std::string text = entry_text(autostart);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=Velloran\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/velloran/bin/velloran\" --autostart\n"), std::string::npos);
  // Enabling again rewrites the same entry.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(entry_text(autostart), text);
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable()) << "disabling what is not enabled is no failure";
  // No temporary file may be left beside the entry after enabling and disabling.
  EXPECT_FALSE(std::filesystem::exists(root / "config/autostart/Velloran.desktop.tmp"));
}

TEST_F(AutostartTest, FailuresCarryTheSystemsText) {
  // A plain file stands where a parent folder is needed, so creating the folder fails with "Not a
  // directory" whatever rights the user running the test has.
  std::ofstream(root / "file") << "not a folder";
  const XdgAutostart autostart(root / "file/autostart", "/usr/bin/velloran");
  const auto enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "could not create " + (root / "file/autostart").string() + ": Not a directory");
  EXPECT_EQ(autostart.is_enabled(), false);
}

// Two layers of escaping add up. Inside the quotes a dollar sign, backquote, quote or backslash
// gets a backslash, and the desktop file's string rules then double each backslash: $ becomes \$
// and then \\$, while a single backslash ends up as four. A percent sign is doubled because %
// starts a field code.
TEST(AutostartExecTest, QuotesTheProgramPathForTheDesktopEntry) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/velloran", R"("/usr/bin/velloran" --autostart)"},
      {"/home/a b/velloran", R"("/home/a b/velloran" --autostart)"},
      {"/x/$HOME/`v`", R"("/x/\\$HOME/\\`v\\`" --autostart)"},
      {"/x/\"q\"", R"("/x/\\"q\\"" --autostart)"},
      {"/x/back\\slash", R"("/x/back\\\\slash" --autostart)"},
      {"/x/100%/v", R"("/x/100%%/v" --autostart)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(autostart_exec_line(c.program), c.exec) << c.program;
  }
}

TEST(AutostartFolderTest, FollowsXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(XdgAutostart::default_folder(), "/somewhere/config/autostart");
  // A relative XDG_CONFIG_HOME is ignored, so the folder falls back to .config under HOME, just as
  // when the variable is unset.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(XdgAutostart::default_folder(), "/home/u/.config/autostart");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgAutostart::default_folder(), "/home/u/.config/autostart");
}

}  // namespace
}  // namespace velloran
