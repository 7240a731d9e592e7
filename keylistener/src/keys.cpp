#include <velloran/keys.h>

namespace velloran {
namespace {

constexpr std::array<std::string_view, KEY_COUNT> CODES = {
    "Backquote", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "Digit0", "Minus",
    "Equal", "Backspace", "Tab", "KeyQ", "KeyW", "KeyE",
    "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO",
    "KeyP", "BracketLeft", "BracketRight", "Backslash", "CapsLock", "KeyA",
    "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ",
    "KeyK", "KeyL", "Semicolon", "Quote", "Enter", "ShiftLeft",
    "IntlBackslash", "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB",
    "KeyN", "KeyM", "Comma", "Period", "Slash", "ShiftRight",
    "ControlLeft", "AltLeft", "MetaLeft", "Space", "MetaRight", "AltRight",
    "ControlRight", "ContextMenu", "Escape", "F1", "F2", "F3",
    "F4", "F5", "F6", "F7", "F8", "F9",
    "F10", "F11", "F12", "PrintScreen", "ScrollLock", "Pause",
    "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "ArrowLeft", "ArrowDown", "ArrowUp", "ArrowRight", "NumLock", "NumpadDivide",
    "NumpadMultiply", "NumpadSubtract", "NumpadAdd", "NumpadEnter", "NumpadDecimal", "NumpadEqual",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
    "Numpad6", "Numpad7", "Numpad8", "Numpad9",
};

#define K(name) static_cast<std::uint8_t>(Key::name)
constexpr std::uint8_t N = NO_KEY;

// macOS virtual key codes 0x00..0x7E (the kVK_ constants) to keys.
constexpr std::array<std::uint8_t, 127> KEYCODE_TABLE = {
    K(KeyA), K(KeyS), K(KeyD), K(KeyF), K(KeyH), K(KeyG), K(KeyZ), K(KeyX),  // 0x00
    K(KeyC), K(KeyV), K(IntlBackslash), K(KeyB), K(KeyQ), K(KeyW), K(KeyE), K(KeyR),  // 0x08
    K(KeyY), K(KeyT), K(Digit1), K(Digit2), K(Digit3), K(Digit4), K(Digit6), K(Digit5),  // 0x10
    K(Equal), K(Digit9), K(Digit7), K(Minus), K(Digit8), K(Digit0), K(BracketRight), K(KeyO),  // 0x18
    K(KeyU), K(BracketLeft), K(KeyI), K(KeyP), K(Enter), K(KeyL), K(KeyJ), K(Quote),  // 0x20
    K(KeyK), K(Semicolon), K(Backslash), K(Comma), K(Slash), K(KeyN), K(KeyM), K(Period),  // 0x28
    K(Tab), K(Space), K(Backquote), K(Backspace), N, K(Escape), K(MetaRight), K(MetaLeft),  // 0x30
    K(ShiftLeft), K(CapsLock), K(AltLeft), K(ControlLeft), K(ShiftRight), K(AltRight), K(ControlRight), N,  // 0x38
    N, K(NumpadDecimal), N, K(NumpadMultiply), N, K(NumpadAdd), N, K(NumLock),  // 0x40
    N, N, N, K(NumpadDivide), K(NumpadEnter), N, K(NumpadSubtract), N,  // 0x48
    N, K(NumpadEqual), K(Numpad0), K(Numpad1), K(Numpad2), K(Numpad3), K(Numpad4), K(Numpad5),  // 0x50
    K(Numpad6), K(Numpad7), N, K(Numpad8), K(Numpad9), N, N, N,  // 0x58
    K(F5), K(F6), K(F7), K(F3), K(F8), K(F9), N, K(F11),  // 0x60
    N, K(PrintScreen), N, K(ScrollLock), N, K(F10), K(ContextMenu), K(F12),  // 0x68
    N, K(Pause), K(Insert), K(Home), K(PageUp), K(Delete), K(F4), K(End),  // 0x70
    K(F2), K(PageDown), K(F1), K(ArrowLeft), K(ArrowRight), K(ArrowDown), K(ArrowUp),  // 0x78
};
#undef K

}  // namespace

std::string_view key_code(Key key) { return CODES[key_index(key)]; }

std::optional<Key> key_for_keycode(std::uint64_t mac_key_code) {
  if (mac_key_code >= KEYCODE_TABLE.size()) return std::nullopt;
  const std::uint8_t k = KEYCODE_TABLE[mac_key_code];
  if (k == NO_KEY) return std::nullopt;
  return static_cast<Key>(k);
}

std::optional<Key> key_from_code(std::string_view code) {
  for (Key key : ALL_KEYS) {
    if (CODES[key_index(key)] == code) return key;
  }
  return std::nullopt;
}

}  // namespace velloran
