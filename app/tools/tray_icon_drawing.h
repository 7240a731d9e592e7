#pragma once

// Draws the tray icon, two beamed eighth notes in black on a transparent ground, and
// encodes it as a PNG. draw_tray_icon.cpp writes the result to app/icons/tray.png, which the
// library embeds; a test checks that the embedded bytes are still what this code makes.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran::icon {

inline constexpr std::uint32_t SIZE = 64;

// 64 x 64 RGBA, rows top to bottom.
inline std::vector<std::uint8_t> draw_rgba() {
  struct Head {
    double cx, cy;
  };
  constexpr Head heads[] = {{19.5, 52.0}, {45.5, 46.0}};
  constexpr double rx = 7.6, ry = 5.4, tilt = -0.38;  // radians, rising to the right
  constexpr double stem_width = 3.0;
  // From the left side of the first stem to the right side of the second.
  constexpr double beam_x0 = 19.5 + rx - 1.0 - stem_width, beam_y0 = 12.0;
  constexpr double beam_x1 = 45.5 + rx - 1.0, beam_y1 = 6.0;
  constexpr double beam_thickness = 8.0;
  const auto beam_top = [&](double x) {
    return beam_y0 + (x - beam_x0) * (beam_y1 - beam_y0) / (beam_x1 - beam_x0);
  };
  const auto inside = [&](double x, double y) {
    for (const auto& h : heads) {
      const double dx = x - h.cx, dy = y - h.cy;
      const double u = dx * std::cos(tilt) + dy * std::sin(tilt);
      const double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
      if ((u / rx) * (u / rx) + (v / ry) * (v / ry) <= 1.0) return true;
      // The stem rises from the head's right side to the beam.
      const double right = h.cx + rx - 1.0;
      if (x >= right - stem_width && x <= right && y >= beam_top(x) && y <= h.cy) return true;
    }
    return x >= beam_x0 && x <= beam_x1 && y >= beam_top(x) && y <= beam_top(x) + beam_thickness;
  };

  // 4 x 4 samples a pixel give the edge its coverage.
  constexpr int grid = 4;
  std::vector<std::uint8_t> rgba(SIZE * SIZE * 4, 0);
  for (std::uint32_t py = 0; py < SIZE; ++py) {
    for (std::uint32_t px = 0; px < SIZE; ++px) {
      int hits = 0;
      for (int sy = 0; sy < grid; ++sy) {
        for (int sx = 0; sx < grid; ++sx) {
          if (inside(px + (sx + 0.5) / grid, py + (sy + 0.5) / grid)) ++hits;
        }
      }
      rgba[(py * SIZE + px) * 4 + 3] = static_cast<std::uint8_t>(hits * 255 / (grid * grid));
    }
  }
  return rgba;
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size,
                           std::uint32_t crc = 0xFFFFFFFFu) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// Bits written least significant first, as deflate wants them.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1u);
  }
  // A Huffman code goes out most significant bit first.
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u);
  }
  std::vector<std::uint8_t> finish() {
    if (used_ != 0) out_.push_back(current_);
    return std::move(out_);
  }

 private:
  void put(std::uint32_t bit) {
    current_ = static_cast<std::uint8_t>(current_ | (bit << used_));
    if (++used_ == 8) {
      out_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// One deflate block with the fixed Huffman codes; matches only at a few distances, which
// is all a mostly empty image needs.
inline std::vector<std::uint8_t> deflate_fixed(const std::vector<std::uint8_t>& data,
                                               std::size_t row_stride) {
  BitWriter w;
  w.bits(1, 1);  // last block
  w.bits(1, 2);  // fixed codes
  const auto symbol = [&](std::uint32_t s) {
    if (s < 144)
      w.code(0x30 + s, 8);
    else if (s < 256)
      w.code(0x190 + s - 144, 9);
    else if (s < 280)
      w.code(s - 256, 7);
    else
      w.code(0xC0 + s - 280, 8);
  };
  static constexpr std::array<std::uint16_t, 29> len_base = {
      3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr std::array<std::uint8_t, 29> len_extra = {
      0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr std::array<std::uint16_t, 30> dist_base = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr std::array<std::uint8_t, 30> dist_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                              4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                              9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  const std::size_t distances[] = {1, 4, row_stride};

  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t best_len = 0, best_dist = 0;
    for (std::size_t d : distances) {
      if (d > i) continue;
      std::size_t n = 0;
      while (n < 258 && i + n < data.size() && data[i + n] == data[i + n - d]) ++n;
      if (n > best_len) best_len = n, best_dist = d;
    }
    if (best_len < 3) {
      symbol(data[i]);
      ++i;
      continue;
    }
    std::size_t li = len_base.size() - 1;
    while (len_base[li] > best_len) --li;
    symbol(static_cast<std::uint32_t>(257 + li));
    w.bits(static_cast<std::uint32_t>(best_len - len_base[li]), len_extra[li]);
    std::size_t di = dist_base.size() - 1;
    while (dist_base[di] > best_dist) --di;
    w.code(static_cast<std::uint32_t>(di), 5);
    w.bits(static_cast<std::uint32_t>(best_dist - dist_base[di]), dist_extra[di]);
    i += best_len;
  }
  symbol(256);
  return w.finish();
}

inline std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba,
                                            std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  const auto chunk = [&](std::string_view type, const std::vector<std::uint8_t>& body) {
    be32(png, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    be32(png, ~crc32(typed.data(), typed.size()));
  };

  std::vector<std::uint8_t> header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  chunk("IHDR", header);

  // Every row with filter 0 (none).
  const std::size_t stride = 1 + std::size_t{width} * 4;
  std::vector<std::uint8_t> raw;
  raw.reserve(stride * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto* row = rgba.data() + std::size_t{y} * width * 4;
    raw.insert(raw.end(), row, row + std::size_t{width} * 4);
  }
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  const auto deflated = deflate_fixed(raw, stride);
  zlib.insert(zlib.end(), deflated.begin(), deflated.end());
  be32(zlib, (b << 16) | a);
  chunk("IDAT", zlib);
  chunk("IEND", {});
  return png;
}

inline std::vector<std::uint8_t> tray_icon_png_bytes() {
  return encode_png(draw_rgba(), SIZE, SIZE);
}

}  // namespace velloran::icon
