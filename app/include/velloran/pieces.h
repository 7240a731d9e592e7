#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

struct AppState;

// One entry of the pieces catalogue.
struct PieceInfo {
  std::string id;
  std::string title;
  std::string composer;
  std::string file;  // relative to the pieces folder
  float gain = 1.0f;
  std::int32_t transpose = 0;
  std::string source;
  std::string license;

  bool operator==(const PieceInfo&) const = default;
};

// The catalogue a pieces.json text holds; none unless every entry is well formed.
std::optional<std::vector<PieceInfo>> parse_pieces(std::string_view text);

// Reads pieces.json in `pieces_dir`; empty when it is missing or malformed.
std::vector<PieceInfo> load_pieces(const std::filesystem::path& pieces_dir);

// The first catalogue entry named `id`; null when there is none.
const PieceInfo* find_piece(const std::vector<PieceInfo>& pieces, std::string_view id);

// The transposition a piece plays at: with the keys matched, its own, kept within an octave
// either way; otherwise none.
std::int32_t piece_transpose(const PieceInfo& piece, bool match_key);

// Plays the first catalogue piece named `id` as the background. The file is read and
// parsed before any lock is taken; an error changes nothing.
std::expected<void, std::string> start_piece(AppState& state, std::string_view id);

// Stops any accompaniment or piece and saves the settings.
void stop_backing(AppState& state);

}  // namespace velloran
