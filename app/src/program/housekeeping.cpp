#include <velloran/housekeeping.h>

#include <algorithm>
#include <optional>
#include <string>

#include <velloran/app_state.h>
#include <velloran/key_path.h>
#include <velloran/log.h>
#include <velloran/pieces.h>
#include <velloran/window.h>

namespace velloran {

void housekeeping_pass(const std::shared_ptr<AppState>& state, Shell& shell) {
  if (!state->listening.load()) start_keyboard_listener(state, shell);

  const std::optional<std::string> finished = with_engine(*state, [](Engine& e) {
    auto status = e.status();
    return status.piece_finished ? std::move(status.piece) : std::nullopt;
  });
  if (!finished) return;

  const auto& pieces = state->pieces;
  const auto it = std::ranges::find(pieces, *finished, &PieceInfo::id);
  if (it == pieces.end()) return;
  const auto next = std::next(it) == pieces.end() ? pieces.begin() : std::next(it);

  if (auto started = start_piece(*state, next->id); !started) {
    write_log(state->log_file, "could not start next piece: " + started.error());
    stop_backing(*state);
  }
  (void)shell.emit("changed", "null");
}

void housekeeping(std::shared_ptr<AppState> state, Shell& shell) {
  for (;;) {
    sleep_fully(std::chrono::seconds(1));
    housekeeping_pass(state, shell);
  }
}

}  // namespace velloran
