#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran {

// A physical key, named by its KeyboardEvent.code text. The order is fixed: note tables
// are indexed by it.
enum class Key : std::uint8_t {
  Backquote, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Digit0, Minus, Equal, Backspace, Tab, KeyQ, KeyW, KeyE, KeyR, KeyT,
  KeyY, KeyU, KeyI, KeyO, KeyP, BracketLeft, BracketRight, Backslash, CapsLock, KeyA,
  KeyS, KeyD, KeyF, KeyG, KeyH, KeyJ, KeyK, KeyL, Semicolon, Quote,
  Enter, ShiftLeft, IntlBackslash, KeyZ, KeyX, KeyC, KeyV, KeyB, KeyN, KeyM,
  Comma, Period, Slash, ShiftRight, ControlLeft, AltLeft, MetaLeft, Space, MetaRight, AltRight,
  ControlRight, ContextMenu, Escape, F1, F2, F3, F4, F5, F6, F7,
  F8, F9, F10, F11, F12, PrintScreen, ScrollLock, Pause, Insert, Delete,
  Home, End, PageUp, PageDown, ArrowLeft, ArrowDown, ArrowUp, ArrowRight, NumLock, NumpadDivide,
  NumpadMultiply, NumpadSubtract, NumpadAdd, NumpadEnter, NumpadDecimal, NumpadEqual, Numpad0, Numpad1, Numpad2, Numpad3,
  Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9
};

inline constexpr std::size_t KEY_COUNT = 106;

// The value that stands for "no key" where an optional key is kept in one byte.
inline constexpr std::uint8_t NO_KEY = 106;

inline constexpr std::array<Key, KEY_COUNT> ALL_KEYS = [] {
  std::array<Key, KEY_COUNT> keys{};
  for (std::size_t i = 0; i < KEY_COUNT; ++i) keys[i] = static_cast<Key>(i);
  return keys;
}();

constexpr std::size_t key_index(Key key) { return static_cast<std::size_t>(key); }

// The key's KeyboardEvent.code name, static text.
std::string_view key_code(Key key);

// The key of a macOS virtual key code; codes above 0x7E and unused codes give none.
std::optional<Key> key_for_keycode(std::uint64_t mac_key_code);

// The key whose code name is exactly `code` (case included).
std::optional<Key> key_from_code(std::string_view code);

}  // namespace velloran
