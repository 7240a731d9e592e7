#include "test_app.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "null_synth.h"

namespace velloran::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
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

TestApp::TestApp(TestAppOptions options) {
  if (options.hold_device) host->hold_queries(true);
  auto engine = std::make_shared<SharedEngine>(null_synth_factory(), 44100u);
  fs::path settings_path =
      options.settings_path.empty() ? dir / "settings.json" : options.settings_path;
  state = std::make_shared<AppState>(AudioOutput::start(engine, host, clock), settings_path,
                                     std::move(options.pieces), std::move(options.pieces_dir),
                                     engine, std::move(options.settings), LogFile{}, false,
                                     std::chrono::steady_clock::now());
  if (!options.hold_device) clock->settle();
}

TestApp::~TestApp() { host->hold_queries(false); }

EngineStatus TestApp::status() {
  std::lock_guard lock(state->engine->mutex);
  return state->engine->engine.status();
}

}  // namespace velloran::testing
