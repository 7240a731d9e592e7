/*
 * Ties a test's state to a fake shell for the fixture's lifetime, then lets the test see what the
 * program left behind. The log and settings readers go back to disk on each call, so they show
 * what has been written so far, while render drives the engine directly under its mutex.
 */
#include "app_fixture.h"

#include <velloran/settings.h>

#include <fstream>
#include <sstream>

#include "midi_fixture.h"

namespace velloran::testing {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_text(path);
}

}  // namespace

AppFixture::AppFixture(AppOptions options) : TestApp(std::move(options)) { shell.manage(state); }

// Gives up the shell's share of the state, leaving TestApp's own share for its destructor to
// reset.
AppFixture::~AppFixture() { shell.manage(nullptr); }

void AppFixture::write_midi(const std::string& file) const {
  const Bytes song = make_smf({{0, 0, midi_note_on(0, 60, 100)}, {240, 0, midi_note_off(0, 60)}});
  std::ofstream(pieces_dir() / file, std::ios::binary)
      .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
}

std::vector<std::string> AppFixture::log_messages() const {
  std::vector<std::string> messages;
  std::istringstream in(log_text());
  for (std::string line; std::getline(in, line);) {
    // Cuts at the first space; a line without one is kept whole.
    const auto space = line.find(' ');
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

std::string AppFixture::log_text() const { return read_file(dir() / "velloran.log").value_or(""); }

std::optional<std::string> AppFixture::settings_text() const {
  return read_file(dir() / "settings.json");
}

std::optional<Settings> AppFixture::saved_settings() const {
  const auto text = settings_text();
  if (!text) return std::nullopt;
  return parse_settings(*text);
}

void AppFixture::render(double seconds) {
  std::vector<float> left(512), right(512);
  std::lock_guard lock(state->engine->mutex);
  const double rate = state->engine->engine.status().sample_rate;
  // Whole blocks only, rounded down: one second at 44100 Hz gives 86, and less than 512 frames
  // renders nothing.
  const auto blocks = static_cast<long>(seconds * rate / 512.0);
  for (long i = 0; i < blocks; ++i) state->engine->engine.render(left, right);
}

int AppFixture::device_passes() {
  clock->settle();
  return host->device_queries();
}

}  // namespace velloran::testing
