#pragma once

// The road of a key from the listener, the page's on-screen keys or the self test to the
// engine, the audio output and the page's "key" event.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <velloran/keys.h>
#include <velloran/shell.h>

namespace velloran {

struct AppState;

// The "key" event's payload: {"code":"KeyA","down":true,"note":60}.
std::string key_payload(Key key, bool down, std::uint8_t note);

// Listener thread: counts the key, logs the very first one, then runs handle_key.
void on_global_key(AppState& state, Shell& shell, bool released, Key key);

// Any thread. Sounds or releases the key under the engine mutex, wakes the audio output
// after a press unless the engine is idle, and tells the page while the widget is visible:
// every release, and a press that sounded. The event goes out with no lock held.
void handle_key(AppState& state, Shell& shell, bool released, Key key);

// Installs the key listener unless one is installed or being installed, or listen access
// is missing. Concurrent callers install one listener between them.
void start_keyboard_listener(const std::shared_ptr<AppState>& state, Shell& shell);

// The page's on-screen key `code` (a Key code name, case included); unknown names do
// nothing. Not counted as a key event.
void screen_key(AppState& state, Shell& shell, std::string_view code, bool down);

}  // namespace velloran
