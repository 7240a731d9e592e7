#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <velloran/audio.h>
#include <velloran/shared_engine.h>
#include <velloran/shell.h>

namespace velloran {

struct AppState;

// The parts of start-up that belong to the tray, window, key path and housekeeping code.
// Each runs where setup calls it, and an empty one is skipped; the thread bodies run on threads setup starts and
// detaches. The shell outlives them all.
struct SetupHooks {
  // Starts the audio output; AudioOutput::start over PulseAudio when empty.
  std::function<AudioOutput(SharedEngineHandle engine)> start_audio;
  std::function<void(Shell& shell, const MenuEvent& event)> on_menu_event;
  std::function<void(Shell& shell, const TrayEvent& event)> on_tray_event;
  std::function<void(Shell& shell, bool pin, WindowEvent& event)> on_window_event;
  std::function<void(std::shared_ptr<AppState> state, Shell& shell)> start_keyboard_listener;
  std::function<void(std::shared_ptr<AppState> state, Shell& shell)> housekeeping;
  std::function<void(std::shared_ptr<AppState> state, Shell& shell)> selftest;
  std::function<void(Shell& shell)> show_at_launch;
};

// Start-up, on the main thread once the shell's event loop is ready (the hidden widget
// window exists). `args` are the command line, the program's path first. An error ends
// start-up with its text.
std::expected<void, std::string> setup(Shell& shell, std::span<const std::string> args,
                                       const SetupHooks& hooks);

// Start-up with the program's own hooks (program_hooks.h): what the program's main runs.
std::expected<void, std::string> setup(Shell& shell, std::span<const std::string> args);

}  // namespace velloran
