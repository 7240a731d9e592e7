#include <velloran/selftest.h>

#include <array>

#include <velloran/app_state.h>
#include <velloran/key_path.h>
#include <velloran/log.h>
#include <velloran/window.h>

namespace velloran {
namespace {

using std::chrono::milliseconds;

constexpr std::array<Key, 7> MELODY = {Key::KeyA, Key::KeyD, Key::KeyG, Key::KeyK,
                                       Key::KeyG, Key::KeyD, Key::KeyA};
constexpr std::array<Key, 3> CHORD = {Key::KeyA, Key::KeyD, Key::KeyG};

}  // namespace

void selftest(const std::shared_ptr<AppState>& state, Shell& shell, const SelftestSleep& sleep) {
  sleep(milliseconds(1500));
  const std::uint64_t before = state->audio.callbacks();
  for (Key key : MELODY) {
    handle_key(*state, shell, false, key);
    sleep(milliseconds(160));
    handle_key(*state, shell, true, key);
    sleep(milliseconds(90));
  }
  for (Key key : CHORD) handle_key(*state, shell, false, key);
  sleep(milliseconds(1200));
  const float level = with_engine(*state, [](Engine& e) { return e.status().level; });
  for (Key key : CHORD) handle_key(*state, shell, true, key);
  sleep(milliseconds(600));
  const AudioInfo info = state->audio.info();
  const std::uint64_t callbacks = state->audio.callbacks() - before;
  write_log(state->log_file, selftest_line(info, callbacks, level));
}

void selftest(std::shared_ptr<AppState> state, Shell& shell) {
  selftest(state, shell, [](milliseconds d) { sleep_fully(d); });
}

}  // namespace velloran
