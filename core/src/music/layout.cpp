/*
 * Maps keys to MIDI notes for two layouts. The chromatic table is a literal, while the melodic one
 * is built at compile time from four scale rows and a list of single keys; note_for indexes either
 * by key_index. Transposition and octave shifts are applied later, by the engine.
 */
#include <velloran/layout.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace velloran {
namespace {

constexpr std::array<std::uint8_t, 7> MAJOR_STEPS = {0, 2, 4, 5, 7, 9, 11};

// Position is key_index, so the entries must follow the order of Key. They are the notes 22 to
// 127, each once, though the engine's fold can still bring two keys to one note.
constexpr std::array<std::uint8_t, KEY_COUNT> CHROMATIC = {
    97, 84, 85, 86, 87, 88, 89, 90, 91, 92,
    93, 94, 95, 96, 43, 72, 73, 74, 75, 76,
    77, 78, 79, 80, 81, 82, 83, 98, 59, 60,
    61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
    71, 47, 46, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 24, 28, 31, 36, 33, 29,
    26, 22, 35, 99, 100, 101, 102, 103, 104, 105,
    106, 107, 108, 109, 110, 27, 25, 23, 37, 39,
    42, 44, 34, 32, 38, 40, 41, 45, 30, 125,
    124, 123, 122, 126, 121, 127, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120,
};

struct ScaleRow {
  std::uint8_t base;
  std::initializer_list<Key> keys;
};

struct FixedNote {
  Key key;
  std::uint8_t note;
};

// The melodic table: the four main rows are C-major scales an octave apart; every
// other key has a note of its own.
constexpr std::array<std::uint8_t, KEY_COUNT> build_melodic() {
  using enum Key;
  // Starts at zero, which note_for reads as no note, so a key missing from both lists below stays
  // silent.
  std::array<std::uint8_t, KEY_COUNT> notes{};
  const ScaleRow rows[] = {
      {84, {Backquote, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
            Digit0, Minus, Equal}},
      {72, {KeyQ, KeyW, KeyE, KeyR, KeyT, KeyY, KeyU, KeyI, KeyO, KeyP, BracketLeft,
            BracketRight, Backslash}},
      {60, {KeyA, KeyS, KeyD, KeyF, KeyG, KeyH, KeyJ, KeyK, KeyL, Semicolon, Quote}},
      {48, {KeyZ, KeyX, KeyC, KeyV, KeyB, KeyN, KeyM, Comma, Period, Slash}},
  };
  for (const ScaleRow& row : rows) {
    std::size_t i = 0;
    for (Key key : row.keys) {
      // Seven keys make an octave. Digit8 is at i = 8, so it gets 84 + 12 + 2 = 98.
      notes[key_index(key)] =
          static_cast<std::uint8_t>(row.base + 12 * (i / 7) + MAJOR_STEPS[i % 7]);
      ++i;
    }
  }
  // Notes may repeat here: Backspace and Delete both give 45, and both can be held at once.
  const FixedNote fixed[] = {
      {Backspace, 45}, {Tab, 41}, {CapsLock, 38}, {Enter, 43}, {ShiftLeft, 40},
      {IntlBackslash, 47}, {ShiftRight, 47},
      {ControlLeft, 24}, {AltLeft, 28}, {MetaLeft, 31}, {Space, 36}, {MetaRight, 33},
      {AltRight, 29}, {ControlRight, 26},
      {ContextMenu, 35}, {Escape, 35},
      // F1..F12: a C-major pentatonic scale from 72.
      {F1, 72}, {F2, 74}, {F3, 76}, {F4, 79}, {F5, 81}, {F6, 84},
      {F7, 86}, {F8, 88}, {F9, 91}, {F10, 93}, {F11, 96}, {F12, 98},
      {PrintScreen, 86}, {ScrollLock, 88}, {Pause, 91}, {Insert, 64}, {Delete, 45},
      {Home, 60}, {End, 67}, {PageUp, 72}, {PageDown, 55},
      {ArrowLeft, 52}, {ArrowDown, 48}, {ArrowUp, 55}, {ArrowRight, 60},
      {NumLock, 84}, {NumpadDivide, 81}, {NumpadMultiply, 79}, {NumpadSubtract, 77},
      {NumpadAdd, 76}, {NumpadEnter, 43}, {NumpadDecimal, 55}, {NumpadEqual, 83},
      {Numpad0, 48}, {Numpad1, 60}, {Numpad2, 62}, {Numpad3, 64}, {Numpad4, 65},
      {Numpad5, 67}, {Numpad6, 69}, {Numpad7, 71}, {Numpad8, 72}, {Numpad9, 74},
  };
  // Runs after the rows, so a key listed in both would take its fixed note.
  for (const FixedNote& f : fixed) notes[key_index(f.key)] = f.note;
  return notes;
}

constexpr std::array<std::uint8_t, KEY_COUNT> MELODIC = build_melodic();

}  // namespace

std::string_view layout_name(Layout layout) {
  return layout == Layout::Chromatic ? "chromatic" : "melodic";
}

// Only the exact lower-case names match.
std::optional<Layout> layout_from_name(std::string_view name) {
  if (name == "melodic") return Layout::Melodic;
  if (name == "chromatic") return Layout::Chromatic;
  return std::nullopt;
}

namespace layout {

std::optional<std::uint8_t> note_for(Key key, Layout layout) {
  const std::size_t i = key_index(key);
  // Guards the table lookup against a Key value outside the enumeration's range.
  if (i >= KEY_COUNT) return std::nullopt;
  const std::uint8_t note = layout == Layout::Chromatic ? CHROMATIC[i] : MELODIC[i];
  if (note == 0) return std::nullopt;
  return note;
}

}  // namespace layout
}  // namespace velloran
