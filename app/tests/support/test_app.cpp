#include "test_app.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <velloran/log.h>
#include <velloran/soundbank.h>

#include <chrono>
#include <thread>

#include "null_synth.h"

namespace velloran::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The process id keeps test processes running side by side apart, the counter keeps folders
  // within one process apart. A leftover folder of the same name is emptied below.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("velloran-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unwritable must be writable again to be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A folder is visited before its contents, so it becomes readable before the iterator enters it.
  // Errors go to ec, since a destructor must not throw.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

SharedEngineHandle make_engine(const std::optional<fs::path>& soundfont) {
  if (!soundfont) return std::make_shared<SharedEngine>(null_synth_factory(), 44100u);
  auto bank = load_soundfont_file(soundfont->string());
  if (!bank) throw std::runtime_error(bank.error());
  return std::make_shared<SharedEngine>(*bank, 44100u);
}

}  // namespace

TestApp::TestApp(TestAppOptions options) {
  if (options.hold_device) host->hold_queries(true);
  fs::path pieces_dir = options.pieces_dir.empty() ? dir / "pieces" : options.pieces_dir;
  fs::create_directories(pieces_dir);
  fs::path settings_path =
      options.settings_path.empty() ? dir / "settings.json" : options.settings_path;
  auto engine = make_engine(options.soundfont);
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.set_enabled(options.settings.enabled);
    engine->engine.set_instrument(options.settings.instrument);
    engine->engine.set_layout(options.settings.layout);
  }
  AudioOutput audio = AudioOutput::start(engine, host, clock);
  if (!options.hold_device) clock->settle();
  state = std::make_shared<AppState>(
      std::move(audio), std::move(settings_path), std::move(options.pieces),
      std::move(pieces_dir), std::move(engine), std::move(options.settings),
      open_log(dir / "velloran.log").value(), options.pin,
      std::chrono::steady_clock::now() - std::chrono::seconds(1));
}

TestApp::~TestApp() {
  host->hold_queries(false);
  // The device thread ends once the audio output's handle is gone with the state.
  std::weak_ptr<FakeAudioHost> alive = host;
  state.reset();
  host.reset();
  // Expiry shows that the device thread has let go of the host. The wait ends after 2000 sleeps of
  // at least 1 ms, so a stuck thread can't hang the run.
  for (int i = 0; i < 2000 && !alive.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

EngineStatus TestApp::status() {
  std::lock_guard lock(state->engine->mutex);
  return state->engine->engine.status();
}

}  // namespace velloran::testing
