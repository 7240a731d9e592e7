#include <velloran/tray_icon.h>

#include "../../tools/tray_icon_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velloran {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(TrayIcon, EmbedsWhatTheDrawingMakes) {
  const auto embedded = tray_icon_png();
  const auto drawn = icon::tray_icon_png_bytes();
  EXPECT_TRUE(std::ranges::equal(embedded, drawn))
      << "regenerate app/icons/tray.png with app/tools/draw_tray_icon.cpp";
}

TEST(TrayIcon, IsA64By64RgbaPngWithValidChunks) {
  const auto png = tray_icon_png();
  ASSERT_GT(png.size(), 8u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_TRUE(std::equal(signature, signature + 8, png.begin()));

  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[at]);
    ASSERT_LE(at + 12 + length, png.size());
    const std::uint8_t* typed = &png[at + 4];
    types.emplace_back(reinterpret_cast<const char*>(typed), 4);
    EXPECT_EQ(~icon::crc32(typed, 4 + length), be32(typed + 4 + length)) << types.back();
    if (types.back() == "IHDR") {
      ASSERT_EQ(length, 13u);
      EXPECT_EQ(be32(typed + 4), 64u);
      EXPECT_EQ(be32(typed + 8), 64u);
      EXPECT_EQ(typed[12], 8);  // bit depth
      EXPECT_EQ(typed[13], 6);  // RGBA
      EXPECT_EQ(typed[16], 0);  // not interlaced
    }
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(TrayIcon, IsABlackGlyphOnATransparentGround) {
  const auto rgba = icon::draw_rgba();
  ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
  const auto alpha = [&](std::size_t x, std::size_t y) { return rgba[(y * 64 + x) * 4 + 3]; };
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0) << "pixel " << i / 4;
    if (rgba[i + 3] == 255) ++opaque;
  }
  EXPECT_GT(opaque, 300u);
  EXPECT_LT(opaque, 64u * 64u / 2);
  for (std::size_t c : {0u, 63u}) {
    EXPECT_EQ(alpha(c, 0), 0);
    EXPECT_EQ(alpha(c, 63), 0);
  }
  EXPECT_EQ(alpha(19, 52), 255);  // a note head
  EXPECT_EQ(alpha(45, 46), 255);  // the other
}

}  // namespace
}  // namespace velloran
