/*
 * Checks the note that each layout gives a key. The melodic layout may give several keys the same
 * white note, while the chromatic one must give every key a different note. Both are tested over
 * ALL_KEYS for these general rules and then against fixed notes for chosen keys and rows.
 */
#include <velloran/layout.h>

#include <gtest/gtest.h>

#include <set>

namespace velloran {
namespace {

// A key without a note makes value() throw, so the test that asked for it fails.
std::uint8_t note(Key key, Layout layout) { return layout::note_for(key, layout).value(); }

TEST(Layout, Names) {
  EXPECT_EQ(layout_name(Layout::Melodic), "melodic");
  EXPECT_EQ(layout_name(Layout::Chromatic), "chromatic");
  EXPECT_EQ(layout_from_name("chromatic"), Layout::Chromatic);
  EXPECT_EQ(layout_from_name("melodic"), Layout::Melodic);
  EXPECT_EQ(layout_from_name("Melodic"), std::nullopt);
  // With 0 as its value, Melodic is also what a value-initialized Layout holds.
  EXPECT_EQ(static_cast<int>(Layout::Melodic), 0);
}

TEST(Layout, MelodicIsWhiteNotesAndSharesNotes) {
  std::set<int> distinct;
  for (Key key : ALL_KEYS) {
    const int n = note(key, Layout::Melodic);
    distinct.insert(n);
    EXPECT_TRUE(std::set<int>({0, 2, 4, 5, 7, 9, 11}).contains(n % 12)) << key_code(key);
    EXPECT_GE(n, 24);
    EXPECT_LE(n, 105);
  }
  // From 24 to 105 there are 48 white notes, 42 in the six octaves up to 95 and 6 from 96 on, so
  // this count also proves that none is left out.
  EXPECT_EQ(distinct.size(), 48u);
  for (Key key : {Key::KeyQ, Key::KeyK, Key::F1, Key::PageUp, Key::Numpad8})
    EXPECT_EQ(note(key, Layout::Melodic), 72) << key_code(key);
  for (Key key : {Key::Backquote, Key::KeyI, Key::F6, Key::NumLock})
    EXPECT_EQ(note(key, Layout::Melodic), 84) << key_code(key);
}

TEST(Layout, MelodicRowsAndFixedKeys) {
  struct Case {
    Key key;
    int note;
  };
  const Case cases[] = {
      {Key::Digit7, 96},     {Key::Equal, 105},      {Key::Backslash, 93}, {Key::KeyA, 60},
      {Key::Quote, 77},      {Key::KeyZ, 48},        {Key::Slash, 64},     {Key::Backspace, 45},
      {Key::ShiftRight, 47}, {Key::ControlLeft, 24}, {Key::Space, 36},     {Key::F12, 98},
      {Key::ArrowDown, 48},  {Key::ArrowRight, 60},  {Key::Numpad0, 48},   {Key::NumpadEqual, 83},
      {Key::Insert, 64},     {Key::Delete, 45},      {Key::End, 67},       {Key::PrintScreen, 86},
  };
  for (const Case& c : cases) EXPECT_EQ(note(c.key, Layout::Melodic), c.note) << key_code(c.key);
}

TEST(Layout, ChromaticGivesEveryKeyItsOwnNote) {
  std::set<int> notes;
  for (Key key : ALL_KEYS) notes.insert(note(key, Layout::Chromatic));
  // Two keys sharing a note would leave the set smaller than the number of keys.
  EXPECT_EQ(notes.size(), KEY_COUNT);
  EXPECT_EQ(*notes.begin(), 22);
  EXPECT_EQ(*notes.rbegin(), 127);
  EXPECT_EQ(note(Key::ContextMenu, Layout::Chromatic), 22);
  EXPECT_EQ(note(Key::NumpadEqual, Layout::Chromatic), 127);
}

TEST(Layout, ChromaticRowsRiseBySemitones) {
  struct Row {
    Key first;
    Key last;
    int start;
  };
  // Runs of consecutive keys in Key order that rise one semitone a key.
  const Row rows[] = {
      {Key::KeyQ, Key::BracketRight, 72}, {Key::KeyA, Key::Enter, 60},
      {Key::KeyZ, Key::ShiftRight, 48},   {Key::Digit1, Key::Backspace, 84},
      {Key::F1, Key::F12, 99},            {Key::Numpad0, Key::Numpad9, 111},
  };
  for (const Row& row : rows) {
    // EXPECT_EQ evaluates its arguments once, so the increment inside it moves on by one semitone
    // for each key.
    int expected = row.start;
    for (std::size_t i = key_index(row.first); i <= key_index(row.last); ++i)
      EXPECT_EQ(note(static_cast<Key>(i), Layout::Chromatic), expected++) << i;
  }
  EXPECT_EQ(note(Key::Backquote, Layout::Chromatic), 97);
  // CapsLock sits one semitone below KeyA at 60, as ShiftLeft does below KeyZ at 48.
  EXPECT_EQ(note(Key::CapsLock, Layout::Chromatic), 59);
  EXPECT_EQ(note(Key::IntlBackslash, Layout::Chromatic), 46);
  EXPECT_EQ(note(Key::ShiftLeft, Layout::Chromatic), 47);
  EXPECT_EQ(note(Key::NumLock, Layout::Chromatic), 30);
}

}  // namespace
}  // namespace velloran
