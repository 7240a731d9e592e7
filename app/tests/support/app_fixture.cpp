#include "app_fixture.h"

#include <velloran/log.h>
#include <velloran/settings.h>
#include <velloran/soundbank.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "midi_fixture.h"
#include "null_synth.h"

namespace velloran::testing {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_text(path);
}

SharedEngineHandle make_engine(const std::optional<std::filesystem::path>& soundfont) {
  if (!soundfont) return std::make_shared<SharedEngine>(null_synth_factory(), 44100u);
  auto bank = load_soundfont_file(soundfont->string());
  if (!bank) throw std::runtime_error(bank.error());
  return std::make_shared<SharedEngine>(*bank, 44100u);
}

}  // namespace

AppFixture::AppFixture(AppOptions options) {
  std::filesystem::create_directories(pieces_dir());
  auto engine = make_engine(options.soundfont);
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.set_enabled(options.settings.enabled);
    engine->engine.set_instrument(options.settings.instrument);
    engine->engine.set_layout(options.settings.layout);
  }
  AudioOutput audio = AudioOutput::start(engine, host, clock);
  clock->settle();
  state = std::make_shared<AppState>(
      std::move(audio), dir_ / "settings.json", std::move(options.pieces), pieces_dir(),
      std::move(engine), std::move(options.settings), open_log(dir_ / "velloran.log"), options.pin,
      std::chrono::steady_clock::now() - std::chrono::seconds(1));
  shell.manage(state);
}

AppFixture::~AppFixture() {
  // The device thread ends once the audio output's handle is gone with the state.
  std::weak_ptr<FakeAudioHost> alive = host;
  shell.manage(nullptr);
  state.reset();
  host.reset();
  for (int i = 0; i < 2000 && !alive.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AppFixture::write_midi(const std::string& file) const {
  const Bytes song = make_smf({{0, 0, midi_note_on(0, 60, 100)}, {240, 0, midi_note_off(0, 60)}});
  std::ofstream(pieces_dir() / file, std::ios::binary)
      .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
}

std::vector<std::string> AppFixture::log_messages() const {
  std::vector<std::string> messages;
  std::istringstream in(log_text());
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

std::string AppFixture::log_text() const { return read_file(dir_ / "velloran.log").value_or(""); }

std::optional<std::string> AppFixture::settings_text() const {
  return read_file(dir_ / "settings.json");
}

std::optional<Settings> AppFixture::saved_settings() const {
  const auto text = settings_text();
  if (!text) return std::nullopt;
  return parse_settings(*text);
}

EngineStatus AppFixture::status() {
  std::lock_guard lock(state->engine->mutex);
  return state->engine->engine.status();
}

void AppFixture::render(double seconds) {
  std::vector<float> left(512), right(512);
  std::lock_guard lock(state->engine->mutex);
  const double rate = state->engine->engine.status().sample_rate;
  const auto blocks = static_cast<long>(seconds * rate / 512.0);
  for (long i = 0; i < blocks; ++i) state->engine->engine.render(left, right);
}

int AppFixture::device_passes() {
  clock->settle();
  return host->device_queries();
}

}  // namespace velloran::testing
