/*
 * Finds an embedded file by its exact path and unpacks it into one string. The lookup returns a
 * pointer into the caller's span, and the decoder then reads that entry's bytes in output steps of
 * 16 KiB. Neither function keeps state between calls.
 */
#include "page_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace velloran {

const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view path) {
  for (const PageAsset& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected("could not start the brotli decoder");
  std::string out;
  std::size_t in_left = asset.brotli.size();
  const std::uint8_t* in = asset.brotli.data();
  // The decoder moves `in` and `in_left` forward itself, so each round resumes where the last one
  // stopped. An asset of 40000 bytes fills the chunk twice and leaves 7232 bytes for the third
  // round.
  for (;;) {
    char chunk[16384];
    std::size_t out_left = sizeof(chunk);
    auto* next_out = reinterpret_cast<std::uint8_t*>(chunk);
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &in_left, &in, &out_left, &next_out, nullptr);
    out.append(chunk, sizeof(chunk) - out_left);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole input was on offer from the first round, so a wish for more means the stream ends
    // early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return std::unexpected("truncated page asset " + std::string(asset.path));
    }
    return std::unexpected("corrupt page asset " + std::string(asset.path) + ": " +
                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

}  // namespace velloran
