/*
 * Splits a SoundFont file into bytes held in memory and sample-data ranges, called holes, that
 * stay with the source. Building scans the RIFF lists for the holes, then copies the stretches
 * between them into one packed buffer. Reading translates file offsets back, taking each stretch
 * from the buffer or the source.
 */
#include "soundbank_image.h"

#include <algorithm>
#include <cstring>

namespace velloran::fluid {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

bool is(const std::uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

struct Layout {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sample_chunks;
  bool compressed = false;
};

// Finds the sample-data chunks. A structure it does not understand yields none, and the
// whole file is kept for FluidSynth to judge.
Layout scan(std::uint64_t size, const ByteSource& source) {
  Layout layout;
  std::uint8_t head[12];
  if (size < 12 || !source(0, head)) return layout;
  if (!is(head, "RIFF") || !is(head + 8, "sfbk")) return layout;
  // The RIFF length leaves out its own 8-byte header. It is clipped to the real size, so a false
  // length cannot lead the scan past the file.
  const std::uint64_t end = std::min<std::uint64_t>(size, 8 + std::uint64_t(le32(head + 4)));
  for (std::uint64_t pos = 12; pos + 12 <= end;) {
    std::uint8_t list[12];
    if (!source(pos, list)) return {};
    const std::uint64_t list_end = std::min(end, pos + 8 + le32(list + 4));
    if (is(list, "LIST")) {
      for (std::uint64_t sub = pos + 12; sub + 8 <= list_end;) {
        std::uint8_t chunk[10];
        // Two bytes beyond the 8-byte chunk header are read when the file has them, since the
        // version check needs the first word of the data.
        const bool has_word = sub + 10 <= size;
        if (!source(sub, std::span(chunk, has_word ? 10 : 8))) return {};
        const std::uint64_t data = sub + 8;
        // A sample chunk that claims more than the file holds is cut at the file's end.
        const std::uint64_t data_end = std::min(size, data + le32(chunk + 4));
        if (is(list + 8, "sdta") && (is(chunk, "smpl") || is(chunk, "sm24")) && data < data_end)
          layout.sample_chunks.emplace_back(data, data_end);
        if (is(list + 8, "INFO") && is(chunk, "ifil") && has_word && le32(chunk + 4) >= 4)
          layout.compressed = (chunk[8] | chunk[9] << 8) >= 3;
        sub = data + le32(chunk + 4);
      }
    }
    pos += 8 + std::uint64_t(le32(list + 4));
  }
  return layout;
}

}  // namespace

std::optional<SoundFontImage> SoundFontImage::build(std::uint64_t size, ByteSource source) {
  SoundFontImage image;
  image.size_ = size;
  const Layout layout = scan(size, source);
  image.compressed_ = layout.compressed;
  std::uint64_t kept = size;
  for (auto [begin, end] : layout.sample_chunks) {
    image.holes_.push_back({begin, end});
    kept -= end - begin;
  }
  image.kept_.resize(kept);
  std::uint64_t pos = 0;
  std::uint8_t* out = image.kept_.data();
  // Copies the file from pos up to the given offset and advances the output; the loop below moves
  // pos past the hole. An empty stretch does not touch the source.
  auto keep = [&](std::uint64_t until) {
    if (until > pos && !source(pos, std::span(out, until - pos))) return false;
    out += until - pos;
    return true;
  };
  for (const Range& hole : image.holes_) {
    if (!keep(hole.begin)) return std::nullopt;
    pos = hole.end;
  }
  if (!keep(size)) return std::nullopt;
  image.source_ = std::move(source);
  return image;
}

// On failure the output may already be partly filled.
bool SoundFontImage::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  std::uint64_t skipped = 0;  // hole bytes before `offset`
  auto hole = holes_.begin();
  while (!out.empty()) {
    // Passes the holes that end at or before the offset and adds up their lengths. With 100 bytes
    // and a hole from 40 to 80, file offset 90 lies at 90 - 40 = 50 in the packed buffer.
    while (hole != holes_.end() && hole->end <= offset) {
      skipped += hole->end - hole->begin;
      ++hole;
    }
    const bool in_hole = hole != holes_.end() && hole->begin <= offset;
    // A piece stops at the next boundary. In that same file, 30 bytes wanted at offset 30 become
    // 10 from the buffer and 20 from the source.
    const std::uint64_t until = hole == holes_.end() ? size_ : in_hole ? hole->end : hole->begin;
    const std::size_t n = std::min<std::uint64_t>(out.size(), until - offset);
    if (in_hole) {
      if (!source_ || !source_(offset, out.first(n))) return false;
    } else {
      std::memcpy(out.data(), kept_.data() + (offset - skipped), n);
    }
    offset += n;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace velloran::fluid
