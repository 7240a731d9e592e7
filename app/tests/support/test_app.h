#pragma once

// An AppState for tests: an engine of silent synthesizers (or FluidSynth with a
// SoundFont), an audio output on a fake device whose thread the test steps, and the
// settings, the log and the pieces in a temporary folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velloran/app_state.h>

#include "fake_audio_host.h"

namespace velloran::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

struct TestAppOptions {
  std::vector<PieceInfo> pieces;
  std::filesystem::path pieces_dir;     // empty: pieces in the temporary folder
  std::filesystem::path settings_path;  // empty: settings.json in the temporary folder
  Settings settings;
  bool pin = false;
  // FluidSynth with this SoundFont instead of silent synthesizers.
  std::optional<std::filesystem::path> soundfont;
  // Keeps the audio output from finding a device, so its info stays the initial one.
  bool hold_device = false;
};

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // The engine's status, under its mutex.
  EngineStatus status();

  TempDir dir;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::shared_ptr<AppState> state;
};

}  // namespace velloran::testing
