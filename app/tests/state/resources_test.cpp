#include <velloran/resources.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_shell.h"
#include "test_app.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

constexpr char SOUNDFONT[] = "soundfont/GeneralUser-GS.sf2";

TEST(ResolveResource, TakesTheShellsFolderWhenTheResourceIsThere) {
  testing::TempDir dir;
  fs::create_directories(dir / "soundfont");
  testing::write_text(dir / SOUNDFONT, "x");
  fs::create_directory_symlink(dir / "soundfont", dir / "link");
  testing::FakeShell shell;
  shell.resources = dir.path();
  EXPECT_EQ(resolve_resource(shell, SOUNDFONT), dir / SOUNDFONT);
  EXPECT_EQ(resolve_resource(shell, "link/GeneralUser-GS.sf2"), dir / "link/GeneralUser-GS.sf2");
}

TEST(ResolveResource, FallsBackToTheStagedFolderWithoutTesting) {
  testing::TempDir dir;
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  testing::FakeShell shell;
  // The build stages the SoundFont link there.
  EXPECT_EQ(resolve_resource(shell, SOUNDFONT), fs::path(VELLORAN_SOUNDFONT_PATH));
  shell.resources = dir.path();
  EXPECT_EQ(resolve_resource(shell, SOUNDFONT), fs::path(VELLORAN_SOUNDFONT_PATH));
  EXPECT_EQ(resolve_resource(shell, "dangling"), staged_resource_dir() / "dangling");
  EXPECT_EQ(resolve_resource(shell, "pieces"), staged_resource_dir() / "pieces");
}

}  // namespace
}  // namespace velloran
