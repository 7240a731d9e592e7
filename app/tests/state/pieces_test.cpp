#include <velloran/pieces.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <velloran/app_state.h>
#include <velloran/json_forms.h>

#include "engine_harness.h"
#include "midi_fixture.h"
#include "test_app.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestApp;
using testing::write_text;

PieceInfo piece(std::string id, std::string file, std::int32_t transpose = 0) {
  return {std::move(id), "Title", "Composer", std::move(file), 1.0f, transpose, "", ""};
}

TEST(PiecesCatalogue, FileTextsGiveTheirEntriesOrAnEmptyCatalogue) {
  const PieceInfo full{"a", "T", "C", "a.mid", 0.5f, -3, "src", "lic"};
  const PieceInfo four{"a", "T", "C", "a.mid", 1.0f, 0, "", ""};
  const struct {
    const char* what;
    std::string text;
    std::vector<PieceInfo> expected;
  } cases[] = {
      {"an empty array", "[]", {}},
      {"a full object",
       R"([{"id":"a","title":"T","composer":"C","file":"a.mid","gain":0.5,"transpose":-3,"source":"src","license":"lic"}])",
       {full}},
      {"members in any order, unknown ones skipped",
       R"([{"license":"lic","x":{"y":1,"y":2},"source":"src","transpose":-3,"gain":0.5,"file":"a.mid","composer":"C","title":"T","id":"a","x":0}])",
       {full}},
      {"a four-string array", R"([["a","T","C","a.mid"]])", {four}},
      {"a full array", R"([["a","T","C","a.mid",0.5,-3,"src","lic"]])", {full}},
      {"an integer gain", R"([["a","T","C","a.mid",2]])",
       {{"a", "T", "C", "a.mid", 2.0f, 0, "", ""}}},
      {"duplicate ids kept", R"([["a","T","C","a.mid"],["a","T","C","a.mid"]])", {four, four}},
      {"an entry without title", R"([["a","T","C","a.mid"],{"id":"b","composer":"C","file":"b.mid"}])", {}},
      {"transpose 2.0", R"([{"id":"a","title":"T","composer":"C","file":"a.mid","transpose":2.0}])", {}},
      {"transpose in exponent form", R"([["a","T","C","a.mid",1,2e0]])", {}},
      {"transpose beyond 32 bits", R"([["a","T","C","a.mid",1,2147483648]])", {}},
      {"transpose at the 32-bit limit", R"([["a","T","C","a.mid",1,-2147483648]])",
       {{"a", "T", "C", "a.mid", 1.0f, -2147483647 - 1, "", ""}}},
      {"a field twice", R"([{"id":"a","title":"T","composer":"C","file":"a.mid","id":"b"}])", {}},
      {"a three-value array", R"([["a","T","C"]])", {}},
      {"a nine-value array", R"([["a","T","C","a.mid",1,0,"","",""]])", {}},
      {"a number for a text", R"([["a","T","C",1]])", {}},
      {"a string gain", R"([["a","T","C","a.mid","1"]])", {}},
      {"a top-level object", R"({"id":"a","title":"T","composer":"C","file":"a.mid"})", {}},
      {"a trailing comma", R"([["a","T","C","a.mid"],])", {}},
      {"an entry that is a string", R"(["a"])", {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_text(dir / "pieces.json", c.text);
    EXPECT_EQ(load_pieces(dir.path()), c.expected) << c.what;
  }
}

TEST(PiecesCatalogue, NoFileGivesAnEmptyCatalogue) {
  TempDir dir;
  EXPECT_TRUE(load_pieces(dir.path()).empty());
  EXPECT_TRUE(load_pieces(dir / "missing").empty());
}

TEST(PiecesCatalogue, EntriesGoToThePageWithEveryMember) {
  JsonWriter w;
  write_json(w, PieceInfo{"a\"", "T", "C", "a.mid", 1.0f, 0, "", ""});
  EXPECT_EQ(w.text(),
            R"({"id":"a\"","title":"T","composer":"C","file":"a.mid","gain":1.0,"transpose":0,"source":"","license":""})");
  JsonWriter negative;
  write_json(negative, PieceInfo{"b", "T", "C", "b.mid", 0.45f, -12, "s", "l"});
  EXPECT_EQ(negative.text(),
            R"({"id":"b","title":"T","composer":"C","file":"b.mid","gain":0.45,"transpose":-12,"source":"s","license":"l"})");
}

// A catalogue in a temporary pieces folder with MIDI files made here: a.mid lasts one
// second, b.mid two.
class BackgroundControl : public ::testing::Test {
 protected:
  static testing::Bytes song(std::uint32_t seconds) {
    using namespace testing;
    return make_smf({{0, 0, midi_note_on(0, 60, 100)}, {960 * seconds, 0, midi_note_off(0, 60)}});
  }

  static std::vector<PieceInfo> catalogue() {
    return {piece("a", "a.mid"),      piece("b", "b.mid"),       piece("a", "b.mid"),
            piece("up", "a.mid", 30), piece("down", "a.mid", -30), piece("gone", "missing.mid"),
            piece("bad", "bad.mid")};
  }

  static testing::TestAppOptions options(const fs::path& folder) {
    testing::TestAppOptions o;
    o.pieces = catalogue();
    o.pieces_dir = folder;
    o.settings.backing_style = Style::Jazz;
    return o;
  }

  void SetUp() override {
    auto write_bytes = [&](const char* name, const testing::Bytes& bytes) {
      write_text(pieces_dir / name, std::string(bytes.begin(), bytes.end()));
    };
    write_bytes("a.mid", song(1));
    write_bytes("b.mid", song(2));
    write_text(pieces_dir / "bad.mid", "not a MIDI file");
  }

  void render(double seconds) {
    std::lock_guard lock(app.state->engine->mutex);
    testing::render_frames(app.state->engine->engine, static_cast<std::uint64_t>(seconds * 44100));
  }

  void set_match_key(bool on) {
    app.state->settings.with([&](Settings& s) { s.match_key = on; });
  }

  TempDir folder;
  fs::path pieces_dir = folder.path();
  TestApp app{options(pieces_dir)};
};

TEST_F(BackgroundControl, StartsTheFirstPieceOfThatIdAndRecordsIt) {
  auto stream = app.host->last_stream();
  ASSERT_FALSE(stream->playing());

  ASSERT_TRUE(start_piece(*app.state, "a").has_value());
  const EngineStatus s = app.status();
  EXPECT_EQ(s.piece, "a");
  EXPECT_DOUBLE_EQ(s.piece_length, 1.0);  // a.mid, not the second "a" entry's b.mid
  EXPECT_EQ(s.backing_style, std::nullopt);
  EXPECT_EQ(app.state->current_piece.get(), "a");
  EXPECT_EQ(app.state->settings.get().backing_style, std::nullopt);
  EXPECT_EQ(load_settings(app.state->settings_path), app.state->settings.get());
  // The paused output is woken at once.
  app.clock->settle();
  EXPECT_TRUE(stream->playing());
}

TEST_F(BackgroundControl, RestartingThePlayingPieceStartsItFromTheBeginning) {
  ASSERT_TRUE(start_piece(*app.state, "b").has_value());
  render(0.5);
  ASSERT_GT(app.status().piece_position, 0.4);
  ASSERT_TRUE(start_piece(*app.state, "b").has_value());
  EXPECT_EQ(app.status().piece_position, 0.0);
  EXPECT_EQ(app.status().piece, "b");
}

TEST_F(BackgroundControl, TheTranspositionIsClampedAndFollowsMatchKey) {
  const struct {
    const char* id;
    bool match_key;
    std::int32_t transpose;
  } cases[] = {{"up", true, 12}, {"down", true, -12}, {"up", false, 0}, {"down", false, 0}};
  for (const auto& c : cases) {
    set_match_key(c.match_key);
    ASSERT_TRUE(start_piece(*app.state, c.id).has_value());
    EXPECT_EQ(app.status().transpose, c.transpose) << c.id << " " << c.match_key;
  }
}

TEST_F(BackgroundControl, AFailedStartChangesNothing) {
  ASSERT_TRUE(start_piece(*app.state, "up").has_value());
  app.state->settings.with([](Settings& s) { s.backing_style = Style::Waltz; });
  const struct {
    const char* id;
    std::string error;
  } cases[] = {
      {"nope", "unknown piece"},
      {"A", "unknown piece"},
      {"gone", "could not read missing.mid: No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_piece(*app.state, c.id), std::unexpected(c.error)) << c.id;
  }
  auto bad = start_piece(*app.state, "bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("could not read MIDI file: ")) << bad.error();

  const EngineStatus s = app.status();
  EXPECT_EQ(s.piece, "up");
  EXPECT_EQ(s.transpose, 12);
  EXPECT_EQ(app.state->current_piece.get(), "up");
  EXPECT_EQ(app.state->settings.get().backing_style, Style::Waltz);
}

TEST_F(BackgroundControl, AnEmptyCatalogueKnowsNoPiece) {
  TestApp empty;
  EXPECT_EQ(start_piece(*empty.state, "a"), std::unexpected(std::string("unknown piece")));
}

TEST_F(BackgroundControl, StopClearsTheBackgroundAndSaves) {
  ASSERT_TRUE(start_piece(*app.state, "up").has_value());
  stop_backing(*app.state);
  EXPECT_EQ(app.status().piece, std::nullopt);
  EXPECT_EQ(app.status().transpose, 0);
  EXPECT_EQ(app.state->current_piece.get(), std::nullopt);

  // With nothing playing: the engine is told none, the transposition reset, and saved.
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_transpose(5);
  }
  app.state->settings.with([](Settings& s) { s.backing_style = Style::Epic; });
  fs::remove(app.state->settings_path);
  stop_backing(*app.state);
  EXPECT_EQ(app.status().transpose, 0);
  EXPECT_EQ(app.status().backing_style, std::nullopt);
  EXPECT_EQ(app.state->settings.get().backing_style, std::nullopt);
  EXPECT_EQ(load_settings(app.state->settings_path).backing_style, std::nullopt);
  EXPECT_TRUE(fs::exists(app.state->settings_path));
}

TEST_F(BackgroundControl, StopEndsAStyle) {
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_backing(Style::Jazz);
  }
  stop_backing(*app.state);
  EXPECT_EQ(app.status().backing_style, std::nullopt);
}

}  // namespace
}  // namespace velloran
