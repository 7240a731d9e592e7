#include <velloran/pieces.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include <velloran/app_state.h>
#include <velloran/midi.h>

#include "file_io.h"
#include "json/read.h"

namespace velloran {

namespace {

constexpr std::array<std::string_view, 8> FIELDS = {
    "id", "title", "composer", "file", "gain", "transpose", "source", "license"};
constexpr std::size_t REQUIRED = 4;
// Pieces play within an octave of where they are written.
constexpr std::int32_t MAX_TRANSPOSE = 12;

bool read_text(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Field `index` (in FIELDS order) from `v`; false when `v` is not of the field's type.
bool read_field(PieceInfo& p, std::size_t index, const JsonValue& v) {
  switch (index) {
    case 0: return read_text(v, p.id);
    case 1: return read_text(v, p.title);
    case 2: return read_text(v, p.composer);
    case 3: return read_text(v, p.file);
    case 4: {
      auto gain = json_to_f32(v);
      if (!gain) return false;
      p.gain = *gain;
      return true;
    }
    case 5: {
      auto transpose = json_to_i32(v);
      if (!transpose) return false;
      p.transpose = *transpose;
      return true;
    }
    case 6: return read_text(v, p.source);
    case 7: return read_text(v, p.license);
    default: return false;
  }
}

std::optional<PieceInfo> read_piece(const JsonValue& entry) {
  PieceInfo p;
  if (entry.is_array()) {
    if (entry.size() < REQUIRED || entry.size() > FIELDS.size()) return std::nullopt;
    for (std::size_t i = 0; i < entry.size(); ++i) {
      if (!read_field(p, i, entry[i])) return std::nullopt;
    }
    return p;
  }
  if (!entry.is_object()) return std::nullopt;
  std::array<bool, FIELDS.size()> seen{};
  for (const auto& [key, value] : entry.items()) {
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (key != FIELDS[i]) continue;
      if (seen[i] || !read_field(p, i, value)) return std::nullopt;
      seen[i] = true;
    }
  }
  if (!std::all_of(seen.begin(), seen.begin() + REQUIRED, [](bool b) { return b; })) {
    return std::nullopt;
  }
  return p;
}

}  // namespace

std::optional<std::vector<PieceInfo>> parse_pieces(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<PieceInfo> pieces;
  pieces.reserve(json->size());
  for (const auto& entry : *json) {
    auto piece = read_piece(entry);
    if (!piece) return std::nullopt;
    pieces.push_back(std::move(*piece));
  }
  return pieces;
}

std::vector<PieceInfo> load_pieces(const std::filesystem::path& pieces_dir) {
  auto text = read_file(pieces_dir / "pieces.json");
  if (!text) return {};
  return parse_pieces(*text).value_or(std::vector<PieceInfo>{});
}

const PieceInfo* find_piece(const std::vector<PieceInfo>& pieces, std::string_view id) {
  const auto entry = std::ranges::find(pieces, id, &PieceInfo::id);
  return entry == pieces.end() ? nullptr : &*entry;
}

std::int32_t piece_transpose(const PieceInfo& piece, bool match_key) {
  return match_key ? std::clamp(piece.transpose, -MAX_TRANSPOSE, MAX_TRANSPOSE) : 0;
}

// Command or housekeeping thread; takes the settings, engine and current-piece locks one
// at a time, and reads the file before any of them.
std::expected<void, std::string> start_piece(AppState& state, std::string_view id) {
  const PieceInfo* entry = find_piece(state.pieces, id);
  if (entry == nullptr) return std::unexpected(std::string("unknown piece"));

  auto bytes = read_file(state.pieces_dir / entry->file);
  if (!bytes) return std::unexpected("could not read " + entry->file + ": " + bytes.error());
  auto song = load_midi(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                  bytes->size()));
  if (!song) return std::unexpected(song.error());

  const bool match_key = state.settings.with([](Settings& s) { return s.match_key; });
  state.engine->prepare_piece(**song);
  {
    std::lock_guard lock(state.engine->mutex);
    state.engine->engine.play_piece(entry->id, std::move(*song), entry->gain);
    state.engine->engine.set_transpose(piece_transpose(*entry, match_key));
  }
  state.current_piece.set(entry->id);
  state.settings.with([](Settings& s) { s.backing_style.reset(); });
  save_settings(state);
  state.audio.wake();
  return {};
}

void stop_backing(AppState& state) {
  {
    std::lock_guard lock(state.engine->mutex);
    state.engine->engine.set_backing(std::nullopt);
    state.engine->engine.set_transpose(0);
  }
  state.current_piece.set(std::nullopt);
  state.settings.with([](Settings& s) { s.backing_style.reset(); });
  save_settings(state);
}

}  // namespace velloran
