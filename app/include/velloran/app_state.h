#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <velloran/audio.h>
#include <velloran/guarded.h>
#include <velloran/log.h>
#include <velloran/pieces.h>
#include <velloran/settings.h>
#include <velloran/shared_engine.h>
#include <velloran/shell.h>

namespace velloran {

// The one application state, made by setup and alive until the process ends; held by
// shared pointer (the shell's registry keeps one, each thread its own). Every mutable
// field has its own mutex or is atomic, and no code holds two of them at once.
struct AppState {
  AppState(AudioOutput audio_output, std::filesystem::path settings_file,
           std::vector<PieceInfo> catalogue, std::filesystem::path pieces_folder,
           SharedEngineHandle shared_engine, Settings initial_settings, LogFile log,
           bool pinned, std::chrono::steady_clock::time_point hidden_at,
           std::optional<std::string> unread_settings = std::nullopt)
      : audio(std::move(audio_output)),
        settings_path(std::move(settings_file)),
        pieces(std::move(catalogue)),
        pieces_dir(std::move(pieces_folder)),
        engine(std::move(shared_engine)),
        settings(std::move(initial_settings)),
        settings_saves{std::move(unread_settings)},
        last_hidden(hidden_at),
        log_file(std::move(log)),
        pin(pinned) {}

  AudioOutput audio;
  const std::filesystem::path settings_path;
  const std::vector<PieceInfo> pieces;
  const std::filesystem::path pieces_dir;
  const SharedEngineHandle engine;
  Guarded<Settings> settings;
  // Guarded by the settings mutex, with the record.
  SettingsSaves settings_saves;
  // The id of the piece started last; none after a style or a stop.
  Guarded<std::optional<std::string>> current_piece;
  // Keys reported by the listener since start.
  std::atomic<std::uint64_t> key_events{0};
  // When the widget was last hidden (monotonic).
  Guarded<std::chrono::steady_clock::time_point> last_hidden;
  // The tray menu's "toggle" check item; null until the tray is built.
  Guarded<std::shared_ptr<CheckMenuItem>> toggle_item;
  LogFile log_file;
  // VELLORAN_PIN was present: the widget stays open when it loses focus.
  const bool pin;
  // The key listener is installed; set once, never cleared.
  std::atomic<bool> listening{false};
  // Claimed by the one caller that is installing the key listener, so that concurrent
  // callers install one listener between them.
  std::atomic<bool> listener_starting{false};
  // Mirrors the last show or hide of the widget.
  std::atomic<bool> visible{false};
};

// Runs `f` on the engine with the engine mutex held, and gives back what it returns.
template <class F>
decltype(auto) with_engine(AppState& state, F&& f) {
  std::lock_guard lock(state.engine->mutex);
  return std::forward<F>(f)(state.engine->engine);
}

}  // namespace velloran
