#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velloran::fluid {

// Reads the original file's bytes at an offset into `out`; false when it cannot.
using ByteSource = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The bytes of a SoundFont file as FluidSynth's loader reads them. The sample-data chunks
// are the bulk of a file and FluidSynth reads them once, into its sample cache; so the
// image keeps every other byte and serves those chunks from the original source only
// until release_source().
class SoundFontImage {
 public:
  // Scans the RIFF structure of a file of `size` bytes through `source` and copies all
  // but the sample data; none when `source` fails.
  static std::optional<SoundFontImage> build(std::uint64_t size, ByteSource source);

  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  std::uint64_t size() const { return size_; }
  // Whether the INFO list declares version 3 (compressed samples).
  bool compressed() const { return compressed_; }
  // From now on, reads that touch the sample data fail.
  void release_source() { source_ = nullptr; }

 private:
  struct Range {
    std::uint64_t begin;
    std::uint64_t end;
  };

  std::uint64_t size_ = 0;
  std::vector<Range> holes_;  // the sample-data chunks, in file order
  std::vector<std::uint8_t> kept_;  // every byte outside the holes, in file order
  bool compressed_ = false;
  ByteSource source_;
};

}  // namespace velloran::fluid
