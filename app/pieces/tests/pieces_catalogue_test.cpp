// The shipped catalogue and the MIDI files generated from its transcriptions.
#include <velloran/midi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "piece_table.h"

namespace velloran {
namespace {

using testing::Mode;
using testing::ScoreFacts;

// Upper four bits of a channel message's status byte; the lower four carry the channel, so 0x91 is
// a note-on for channel 1.
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t LOWEST_PIANO_KEY = 21;   // A0
constexpr std::uint8_t HIGHEST_PIANO_KEY = 108;  // C8

struct Note {
  double time;
  std::uint8_t channel;
  std::uint8_t key;
};

// Every sounding note-on of the song, ordered by time and, for notes struck together,
// from the lowest.
std::vector<Note> note_ons(const MidiSong& song) {
  std::vector<Note> notes;
  for (const MidiEvent& e : song.events()) {
    // A note-on with velocity zero ends a note under the MIDI standard, so counting it would list
    // a key twice.
    if ((e.status & 0xF0) == NOTE_ON && e.data2 > 0) {
      notes.push_back({e.time, static_cast<std::uint8_t>(e.status & 0x0F), e.data1});
    }
  }
  // Times are compared exactly, so only identical times count as struck together. In Für Elise the
  // A2 (45) therefore comes before the A4 (69) above it, as the opening lists them. Equal notes
  // keep the song's order.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.time, a.key) < std::tie(b.time, b.key);
  });
  return notes;
}

// The pitch classes of the key's scale; a minor key adds the raised sixth and seventh of
// its melodic and harmonic forms to the natural minor.
std::array<bool, 12> scale(int tonic, Mode mode) {
  static constexpr std::array<int, 7> MAJOR = {0, 2, 4, 5, 7, 9, 11};
  static constexpr std::array<int, 9> MINOR = {0, 2, 3, 5, 7, 8, 9, 10, 11};
  std::array<bool, 12> in{};
  // A generic lambda, since the two step tables differ in length. The modulo wraps past B: tonic 9
  // with step 3 marks 0, the C of A minor.
  auto mark = [&](auto steps) {
    for (int s : steps) in[static_cast<std::size_t>((tonic + s) % 12)] = true;
  };
  if (mode == Mode::Major) {
    mark(MAJOR);
  } else {
    mark(MINOR);
  }
  return in;
}

TEST(PiecesCatalogue, ListsThePiecesInOrderWithTheirCredits) {
  const std::vector<PieceInfo> catalogue = testing::catalogue();
  const auto& facts = testing::score_facts();
  // Fatal on a mismatch, since the loop indexes both lists by the facts' size.
  ASSERT_EQ(catalogue.size(), facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(facts[i].id);
    const PieceInfo& entry = catalogue[i];
    EXPECT_EQ(entry.id, facts[i].id);
    EXPECT_EQ(entry.title, facts[i].title);
    EXPECT_EQ(entry.composer, facts[i].composer);
    EXPECT_EQ(entry.file, std::string(facts[i].id) + ".mid");
    EXPECT_EQ(entry.transpose, facts[i].transpose);
    // Within the engine's range, so that it takes the gain as written.
    EXPECT_GE(entry.gain, 0.1f);
    EXPECT_LE(entry.gain, 6.0f);
    EXPECT_NE(entry.source.find("public-domain score"), std::string::npos);
    EXPECT_NE(entry.license.find("CC0"), std::string::npos);
  }
}

class PieceFile : public ::testing::TestWithParam<ScoreFacts> {};

TEST_P(PieceFile, LastsAMinuteStaysOnThePianoKeysKeepsItsKeyAndOpensAsTheScore) {
  const ScoreFacts& facts = GetParam();
  const auto bytes = testing::read_bytes(testing::pieces_dir() / (std::string(facts.id) + ".mid"));
  // A file that cannot be opened also reads as no bytes, so it stops here.
  ASSERT_FALSE(bytes.empty());
  const auto song = load_midi(bytes);
  ASSERT_TRUE(song) << song.error();

  EXPECT_GE((*song)->length(), 60.0);

  const std::vector<Note> notes = note_ons(**song);
  // Without this, a song with no notes would pass the share test below as 0 >= 0.
  ASSERT_FALSE(notes.empty());
  const auto key = scale(facts.tonic, facts.mode);
  std::size_t in_key = 0;
  for (const Note& n : notes) {
    EXPECT_GE(n.key, LOWEST_PIANO_KEY);
    EXPECT_LE(n.key, HIGHEST_PIANO_KEY);
    if (key[n.key % 12u]) ++in_key;
  }
  // A fifth of the notes may lie outside the scale, which leaves room for accidentals such as the
  // D#5 in Für Elise: 75 % 12 is 3, which A minor lacks.
  EXPECT_GE(static_cast<double>(in_key), 0.8 * static_cast<double>(notes.size()))
      << in_key << " of " << notes.size() << " note-ons in the key";

  for (const testing::Opening& opening : facts.openings) {
    std::vector<std::uint8_t> played;
    for (const Note& n : notes) {
      // Stops at the length of the expected run. A song with too few matching notes leaves a
      // shorter list, which then fails the comparison.
      if (played.size() == opening.notes.size()) break;
      if (!opening.channel || n.channel == *opening.channel) played.push_back(n.key);
    }
    EXPECT_EQ(played, opening.notes)
        << (opening.channel ? "channel " + std::to_string(*opening.channel) : "all channels");
  }
}

// The ids become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pieces, PieceFile, ::testing::ValuesIn(testing::score_facts()),
                         [](const auto& param) { return std::string(param.param.id); });

}  // namespace
}  // namespace velloran
