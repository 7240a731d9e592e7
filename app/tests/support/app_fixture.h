#pragma once

// A whole AppState for tests of the program's behaviour: the fake shell, an engine over
// silent synthesizers (or FluidSynth with the SoundFont), the audio output over the fake
// host with a stepped device clock, and a temporary folder for the settings, the log and
// the pieces.

#include <velloran/app_state.h>
#include <velloran/engine.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_audio_host.h"
#include "fake_shell.h"
#include "test_app.h"

namespace velloran::testing {

using AppOptions = TestAppOptions;

// The test state of TestApp, registered with a fake shell.
class AppFixture : public TestApp {
 public:
  explicit AppFixture(AppOptions options = {});
  ~AppFixture();

  const std::filesystem::path& dir() const { return TestApp::dir.path(); }
  std::filesystem::path pieces_dir() const { return TestApp::dir / "pieces"; }
  // Writes a Standard MIDI File of one short note as pieces/`file`.
  void write_midi(const std::string& file) const;

  // velloran.log's messages without their time stamps, and the whole file.
  std::vector<std::string> log_messages() const;
  std::string log_text() const;
  // settings.json as saved; none before the first save.
  std::optional<std::string> settings_text() const;
  std::optional<Settings> saved_settings() const;

  // Renders `seconds` of audio through the engine (without the audio output).
  void render(double seconds);
  // Passes of the audio device thread so far, once it has settled; a wake adds one.
  int device_passes();

  FakeShell shell;
};

}  // namespace velloran::testing
