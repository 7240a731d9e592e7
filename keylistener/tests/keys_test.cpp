#include <velloran/keys.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velloran {
namespace {

TEST(Keys, CodeNamesAtFixedPlaces) {
  EXPECT_EQ(key_code(Key::Backquote), "Backquote");
  EXPECT_EQ(static_cast<int>(Key::CapsLock), 28);
  EXPECT_EQ(key_code(static_cast<Key>(28)), "CapsLock");
  EXPECT_EQ(key_code(static_cast<Key>(105)), "Numpad9");
  EXPECT_EQ(key_code(Key::IntlBackslash), "IntlBackslash");
  EXPECT_EQ(static_cast<int>(Key::IntlBackslash), 42);
  EXPECT_EQ(static_cast<int>(Key::ArrowLeft), 84);
}

TEST(Keys, NamesAreUniqueAndLookUpExactly) {
  std::set<std::string_view> names;
  for (Key key : ALL_KEYS) {
    const std::string_view name = key_code(key);
    EXPECT_FALSE(name.empty());
    names.insert(name);
    EXPECT_EQ(key_from_code(name), key);
  }
  EXPECT_EQ(names.size(), KEY_COUNT);
  EXPECT_EQ(key_from_code("keya"), std::nullopt);
  EXPECT_EQ(key_from_code("KeyA "), std::nullopt);
  EXPECT_EQ(key_from_code(""), std::nullopt);
}

TEST(Keys, AllKeysInOrder) {
  for (std::size_t i = 0; i < ALL_KEYS.size(); ++i) EXPECT_EQ(key_index(ALL_KEYS[i]), i);
}

TEST(Keys, KeyCodeTable) {
  struct Case {
    std::uint64_t code;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {0x00, Key::KeyA},        {0x7E, Key::ArrowUp},     {0x7F, std::nullopt},
      {0x80, std::nullopt},     {~0ull, std::nullopt},    {0x34, std::nullopt},
      {0x3F, std::nullopt},     {0x69, Key::PrintScreen}, {0x72, Key::Insert},
      {0x6B, Key::ScrollLock},  {0x71, Key::Pause},       {0x47, Key::NumLock},
      {0x6E, Key::ContextMenu}, {0x0A, Key::IntlBackslash}, {0x37, Key::MetaLeft},
      {0x36, Key::MetaRight},   {0x39, Key::CapsLock},    {0x1D, Key::Digit0},
  };
  for (const Case& c : cases) EXPECT_EQ(key_for_keycode(c.code), c.key) << "code " << c.code;
}

TEST(Keys, EveryKeyComesFromExactlyOneCode) {
  std::array<int, KEY_COUNT> seen{};
  int mapped = 0;
  for (std::uint64_t code = 0; code < 0x7F; ++code) {
    if (auto key = key_for_keycode(code)) {
      ++seen[key_index(*key)];
      ++mapped;
    }
  }
  EXPECT_EQ(mapped, 106);
  for (Key key : ALL_KEYS) EXPECT_EQ(seen[key_index(key)], 1) << key_code(key);
}

}  // namespace
}  // namespace velloran
